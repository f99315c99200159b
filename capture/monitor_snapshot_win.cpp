#include "capture/monitor_snapshot_win.h"

#include <atomic>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "capture/capture_engine_win.h"
#include "render/renderer_win.h"
#include "settings/records.h"

namespace {

struct SnapshotJob {
    int32_t left = 0, top = 0;
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
    bool ok = false;
    std::atomic<bool> done{false};  // set last by the worker; the fields above are its own until then
};

// Only the main thread touches this pointer; the worker holds its own reference.
std::shared_ptr<SnapshotJob> g_job;

}  // namespace

bool StartMonitorSnapshot(int32_t index) {
    g_job.reset();
    if (!ValidMonitorIndex(index)) return false;
    const Monitor& m = g_app.monitors[static_cast<size_t>(index)];
    if (m.Width() < 1 || m.Height() < 1) return false;
    auto job = std::make_shared<SnapshotJob>();
    job->left = m.left;
    job->top = m.top;
    job->width = static_cast<uint32_t>(m.Width());
    job->height = static_cast<uint32_t>(m.Height());
    try {
        std::thread([job] {
            job->ok = ReadScreenRgba(job->left, job->top, job->width, job->height, job->rgba);
            job->done.store(true, std::memory_order_release);
        }).detach();
    } catch (const std::system_error&) {
        return false;
    }
    g_job = std::move(job);
    return true;
}

bool FinishMonitorSnapshot(ID3D11Device* device, Microsoft::WRL::ComPtr<ID3D11ShaderResourceView>& view,
                           int32_t& width, int32_t& height) {
    if (!g_job || !g_job->done.load(std::memory_order_acquire)) return false;
    const std::shared_ptr<SnapshotJob> job = std::move(g_job);
    view.Reset();
    width = height = 0;
    if (!job->ok || !device) return true;
    if (FAILED(CreatePixelTexture(device, job->width, job->height, DXGI_FORMAT_R8G8B8A8_UNORM, job->rgba.data(),
                                  view.ReleaseAndGetAddressOf()))) {
        view.Reset();
        return true;
    }
    width = static_cast<int32_t>(job->width);
    height = static_cast<int32_t>(job->height);
    return true;
}
