// A file dialog that does not hold up the frame loop: the dialog runs on a
// worker thread of its own while the main thread keeps drawing and
// presenting every output, and what the operator chose is handed back on the
// main thread, where the caller's continuation runs. One dialog at a time.
// Portable: the dialog itself is injected (file_dialog_win.cpp shows the
// Windows one).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct FileDialogRequest {
    bool save = false;                 // the save dialog, else the open dialog
    std::wstring fileName;             // preset in the name field
    // (description, pattern) pairs, e.g. {L"Imagens (*.png)", L"*.png"}.
    std::vector<std::pair<std::wstring, std::wstring>> filters;
    std::wstring defaultExtension;     // without the dot; empty: none
    unsigned long flags = 0;           // the OFN_ flags of the dialog
};

// Shows the dialog and waits for the operator; true with the chosen path,
// false when cancelled. Runs on the worker thread.
using ShowFileDialogFn = std::function<bool(const FileDialogRequest&, std::wstring& path)>;

// The slow part of acting on the chosen file (reading it whole, decoding a
// picture), run on the same worker thread once a path was chosen, before the
// continuation runs on the main thread. It owns what it makes (the caller
// shares that with the continuation) and touches no state of the main thread.
using FileDialogWork = std::function<void(const std::wstring& path)>;

// What one dialog does with the chosen file: `work` on the worker thread,
// then `onChosen` on the main thread (the arguments of Start).
struct FileDialogJob {
    std::function<void(const std::wstring& path)> onChosen;
    FileDialogWork work;
};

class FileDialogRunner {
public:
    explicit FileDialogRunner(ShowFileDialogFn show) : show_(std::move(show)) {}
    FileDialogRunner(const FileDialogRunner&) = delete;
    FileDialogRunner& operator=(const FileDialogRunner&) = delete;

    // Opens the dialog on a worker thread and returns at once. False, with
    // nothing started, while another dialog is still open.
    bool Start(const FileDialogRequest& request, std::function<void(const std::wstring& path)> onChosen,
               FileDialogWork work = {});

    // Main thread, every turn: once the dialog has closed (and the work is
    // done), runs the continuation with the chosen path (not at all when it
    // was cancelled).
    void Poll();

    bool Open() const { return job_ != nullptr; }

private:
    struct Job;
    ShowFileDialogFn show_;
    std::shared_ptr<Job> job_;
};
