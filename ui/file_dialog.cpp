#include "ui/file_dialog.h"

#include <mutex>
#include <thread>

// Shared by the worker and the main thread. The worker is detached: a dialog
// still open when the program ends must not hold up its exit, and the job
// outlives whichever side lets go of it last.
struct FileDialogRunner::Job {
    std::mutex lock;
    bool done = false;
    bool chosen = false;
    std::wstring path;
    std::function<void(const std::wstring&)> onChosen;
};

bool FileDialogRunner::Start(const FileDialogRequest& request,
                             std::function<void(const std::wstring& path)> onChosen, FileDialogWork work) {
    if (job_ || !show_) return false;
    auto job = std::make_shared<Job>();
    job->onChosen = std::move(onChosen);
    job_ = job;
    std::thread([job, request, show = show_, work = std::move(work)] {
        std::wstring path;
        const bool chosen = show(request, path);
        if (chosen && !path.empty() && work) work(path);
        std::lock_guard<std::mutex> hold(job->lock);
        job->chosen = chosen && !path.empty();
        job->path = std::move(path);
        job->done = true;
    }).detach();
    return true;
}

void FileDialogRunner::Poll() {
    if (!job_) return;
    std::shared_ptr<Job> job = job_;
    {
        std::lock_guard<std::mutex> hold(job->lock);
        if (!job->done) return;
    }
    // Cleared first, so that the continuation may open the next dialog.
    job_.reset();
    if (job->chosen && job->onChosen) job->onChosen(job->path);
}
