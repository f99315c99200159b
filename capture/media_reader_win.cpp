#include "capture/media_reader_win.h"

#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mftransform.h>
#include <wmcodecdsp.h>

#include <vector>

#include "capture/pixel_copy.h"
#include "capture/texture_copy_win.h"

using Microsoft::WRL::ComPtr;

bool PublishMediaSample(NetShared& shared, IMFSample* sample, int32_t defaultStride) {
    const uint32_t w = shared.width, h = shared.height;  // written by this thread only
    ComPtr<IMFMediaBuffer> buffer;
    DWORD count = 0;
    if (SUCCEEDED(sample->GetBufferCount(&count)) && count == 1) sample->GetBufferByIndex(0, &buffer);
    if (!buffer && FAILED(sample->ConvertToContiguousBuffer(&buffer))) return false;
    ComPtr<IMF2DBuffer2> two2;
    if (SUCCEEDED(buffer.As(&two2))) {
        BYTE *scan0 = nullptr, *start = nullptr;
        LONG pitch = 0;
        DWORD length = 0;
        if (SUCCEEDED(two2->Lock2DSize(MF2DBuffer_LockFlags_Read, &scan0, &pitch, &start, &length))) {
            const PixelRows rows = PlanScanlineRows(length, static_cast<uint64_t>(scan0 - start), pitch, w, h);
            const bool ok = rows.valid && PublishMediaFrame(shared, start + rows.topRowOffset, rows.stride, w, h);
            two2->Unlock2D();
            return ok;
        }
    }
    ComPtr<IMF2DBuffer> two;
    if (SUCCEEDED(buffer.As(&two))) {
        BYTE* scan0 = nullptr;
        LONG pitch = 0;
        if (SUCCEEDED(two->Lock2D(&scan0, &pitch))) {
            // Without the buffer's extent, its own promise of `h` rows of `pitch`.
            const uint64_t step = pitch < 0 ? 0u - static_cast<uint64_t>(static_cast<int64_t>(pitch))
                                            : static_cast<uint64_t>(pitch);
            const uint64_t top = pitch < 0 ? step * (h - 1u) : 0;
            const PixelRows rows = PlanScanlineRows(step * h, top, pitch, w, h);
            const bool ok = rows.valid && PublishMediaFrame(shared, scan0, rows.stride, w, h);
            two->Unlock2D();
            return ok;
        }
    }
    BYTE* data = nullptr;
    DWORD length = 0;
    if (FAILED(buffer->Lock(&data, nullptr, &length))) return false;
    const PixelRows rows = PlanRgb32Rows(length, defaultStride, w, h);
    const bool ok = rows.valid && PublishMediaFrame(shared, data + rows.topRowOffset, rows.stride, w, h);
    buffer->Unlock();
    return ok;
}

namespace {

// Every entry that has a worker, for the stop at shutdown. Main thread only.
std::vector<MFCamera*>& Workers() {
    static std::vector<MFCamera*>& workers = *new std::vector<MFCamera*>;
    return workers;
}

// A reader's first video stream as B, G, R, x frames. Lives on the worker.
class Rgb32Reader {
public:
    // Takes the reader, selects its first video stream and asks for RGB32,
    // through the colour converter when the reader cannot give it.
    bool Configure(ComPtr<IMFSourceReader> source, MediaSize& reported) {
        Close();
        const DWORD video = static_cast<DWORD>(MF_SOURCE_READER_FIRST_VIDEO_STREAM);
        source->SetStreamSelection(static_cast<DWORD>(MF_SOURCE_READER_ALL_STREAMS), FALSE);
        if (FAILED(source->SetStreamSelection(video, TRUE))) return false;
        if (FAILED(SetSubtype(source.Get(), MFVideoFormat_RGB32)) && !UseConverter(source.Get())) return false;
        reader_ = source;
        if (!TakeCurrentType(reported)) {
            Close();
            return false;
        }
        return true;
    }

    MediaRead Read(NetShared& shared, int64_t& sampleMs) {
        if (!reader_) return MediaRead::Ended;
        DWORD index = 0, flags = 0;
        LONGLONG time = 0;
        ComPtr<IMFSample> sample;
        const HRESULT hr = reader_->ReadSample(static_cast<DWORD>(MF_SOURCE_READER_FIRST_VIDEO_STREAM), 0, &index,
                                               &flags, &time, &sample);
        if (FAILED(hr) || (flags & (MF_SOURCE_READERF_ERROR | MF_SOURCE_READERF_ENDOFSTREAM))) return MediaRead::Ended;
        // Decoders often learn the real coded size only at their first output
        // (H.264, network cameras): the new type is taken and reading goes on
        // with the sample that came with it.
        if (flags & MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED) {
            MediaSize reported;
            if (!TakeCurrentType(reported) || !SizeMediaFrame(shared, reported)) return MediaRead::Ended;
        }
        if (!sample) return MediaRead::Skipped;
        sampleMs = time >= 0 ? time / 10000 : -1;
        if (converter_) {
            const MediaRead r = Convert(sample.Get());
            if (r != MediaRead::Frame) return r;
            sample = converted_;
        }
        return PublishMediaSample(shared, sample.Get(), stride_) ? MediaRead::Frame : MediaRead::Skipped;
    }

    void Close() {
        converter_.Reset();
        converted_.Reset();
        reader_.Reset();
        stride_ = 0;
    }

private:
    static HRESULT SetSubtype(IMFSourceReader* source, const GUID& subtype) {
        ComPtr<IMFMediaType> type;
        HRESULT hr = MFCreateMediaType(&type);
        if (SUCCEEDED(hr)) hr = type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
        if (SUCCEEDED(hr)) hr = type->SetGUID(MF_MT_SUBTYPE, subtype);
        if (SUCCEEDED(hr))
            hr = source->SetCurrentMediaType(static_cast<DWORD>(MF_SOURCE_READER_FIRST_VIDEO_STREAM), nullptr, type.Get());
        return hr;
    }

    // NV12 from the reader into the colour converter, RGB32 out of it into a
    // buffer of our own (its types follow the reader's, TakeCurrentType).
    bool UseConverter(IMFSourceReader* source) {
        if (FAILED(SetSubtype(source, MFVideoFormat_NV12))) return false;
        ComPtr<IMFTransform> mft;
        if (FAILED(CoCreateInstance(CLSID_CColorConvertDMO, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&mft))))
            return false;
        converter_ = mft;
        return true;
    }

    // The reader's current output type: its size, and its stride, or with the
    // converter the converter's types and output buffer at that size.
    bool TakeCurrentType(MediaSize& reported) {
        ComPtr<IMFMediaType> current;
        if (FAILED(reader_->GetCurrentMediaType(static_cast<DWORD>(MF_SOURCE_READER_FIRST_VIDEO_STREAM), &current)))
            return false;
        UINT32 w = 0, h = 0;
        MFGetAttributeSize(current.Get(), MF_MT_FRAME_SIZE, &w, &h);
        reported = MediaSize{w, h};
        if (!converter_) {
            stride_ = static_cast<int32_t>(MFGetAttributeUINT32(current.Get(), MF_MT_DEFAULT_STRIDE, 0));
            return true;
        }
        // The converter's output is ours: packed top-down rows.
        stride_ = 0;
        converted_.Reset();
        if (w == 0 || h == 0 || MediaFrameSize(w, h).width == 0) return false;
        converter_->ProcessMessage(MFT_MESSAGE_COMMAND_FLUSH, 0);
        ComPtr<IMFMediaType> out;
        HRESULT hr = converter_->SetInputType(0, current.Get(), 0);
        if (SUCCEEDED(hr)) hr = MFCreateMediaType(&out);
        if (SUCCEEDED(hr)) hr = out->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
        if (SUCCEEDED(hr)) hr = out->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_RGB32);
        if (SUCCEEDED(hr)) hr = MFSetAttributeSize(out.Get(), MF_MT_FRAME_SIZE, w, h);
        if (SUCCEEDED(hr)) hr = converter_->SetOutputType(0, out.Get(), 0);
        ComPtr<IMFMediaBuffer> buffer;
        if (SUCCEEDED(hr)) hr = MFCreateMemoryBuffer(w * h * 4u, &buffer);
        if (SUCCEEDED(hr)) hr = MFCreateSample(&converted_);
        if (SUCCEEDED(hr)) hr = converted_->AddBuffer(buffer.Get());
        if (FAILED(hr)) {
            converted_.Reset();
            return false;
        }
        return true;
    }

    MediaRead Convert(IMFSample* sample) {
        HRESULT hr = converter_->ProcessInput(0, sample, 0);
        if (hr == MF_E_NOTACCEPTING) {
            // A frame is still waiting inside: drop it and take this one.
            converter_->ProcessMessage(MFT_MESSAGE_COMMAND_FLUSH, 0);
            hr = converter_->ProcessInput(0, sample, 0);
        }
        if (FAILED(hr)) return MediaRead::Skipped;
        MFT_OUTPUT_DATA_BUFFER out{};
        out.pSample = converted_.Get();
        DWORD status = 0;
        hr = converter_->ProcessOutput(0, 1, &out, &status);
        if (out.pEvents) out.pEvents->Release();
        if (hr == MF_E_TRANSFORM_NEED_MORE_INPUT) return MediaRead::Skipped;
        return SUCCEEDED(hr) ? MediaRead::Frame : MediaRead::Ended;
    }

    ComPtr<IMFSourceReader> reader_;
    ComPtr<IMFTransform> converter_;
    ComPtr<IMFSample> converted_;
    int32_t stride_ = 0;
};

struct WorkerStart {
    std::shared_ptr<NetShared> shared;
    HANDLE wake = nullptr;
    MediaReaderOpener opener;
};

DWORD WINAPI MediaWorkerThread(void* param) {
    std::unique_ptr<WorkerStart> start(static_cast<WorkerStart*>(param));
    NetShared& shared = *start->shared;
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    {
        Rgb32Reader reader;
        MediaWorkerOps ops;
        ops.open = [&](MediaSize& reported) {
            ComPtr<IMFSourceReader> source = start->opener(shared);
            return source && reader.Configure(source, reported);
        };
        ops.read = [&](NetShared& s, int64_t& ms) { return reader.Read(s, ms); };
        ops.close = [&] { reader.Close(); };
        ops.nowMs = [] { return static_cast<uint64_t>(GetTickCount64()); };
        ops.wait = [&](uint64_t ms) {
            WaitForSingleObject(start->wake, static_cast<DWORD>(ms < 0x7FFFFFFFu ? ms : 0x7FFFFFFFu));
        };
        try {
            RunMediaWorker(shared, ops);
        } catch (...) {
            // Leaving the thread with it would end the process and darken every output.
            shared.state = kMediaFailed;
        }
        reader.Close();
    }
    if (SUCCEEDED(com)) CoUninitialize();
    return 0;
}

}  // namespace

bool EnsureMediaFoundation() {
    static const bool started = SUCCEEDED(MFStartup(MF_VERSION, MFSTARTUP_FULL));
    return started;
}

ComPtr<IMFAttributes> MediaReaderAttributes() {
    ComPtr<IMFAttributes> attributes;
    if (FAILED(MFCreateAttributes(&attributes, 1))) return nullptr;
    attributes->SetUINT32(MF_SOURCE_READER_ENABLE_VIDEO_PROCESSING, 1);
    return attributes;
}

namespace {
void ReapEndedWorkers(const SourceUpkeepTurn& turn);
}  // namespace

void StartMediaWorker(MFCamera& entry, MediaReaderOpener opener) {
    if (entry.shared) return;
    entry.lastUseMs = GetTickCount64();
    entry.shared = std::make_shared<NetShared>();
    entry.wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    auto* start = new WorkerStart{entry.shared, entry.wake, std::move(opener)};
    entry.worker = entry.wake ? CreateThread(nullptr, 0, &MediaWorkerThread, start, 0, nullptr) : nullptr;
    if (!entry.worker) {
        delete start;
        entry.shared->state = kMediaFailed;  // no thread: shown as failed, never retried
        return;
    }
    Workers().push_back(&entry);
    PlugSourceKind(ProcessSourceUpkeep(), &ReapEndedWorkers);
}

namespace {

bool MakeTexture(MFCamera& e, uint32_t w, uint32_t h) {
    e.texture.Reset();
    e.srv.Reset();
    e.ready = false;
    e.width = static_cast<int32_t>(w);
    e.height = static_cast<int32_t>(h);
    return CreateDynamicBgraTexture(e.device.Get(), w, h, e.texture, e.srv);
}

// Uploads the newest frame, making the texture at its size first when need be.
void UploadNewFrame(MFCamera& e) {
    NetShared& s = *e.shared;
    std::lock_guard<std::mutex> lock(s.mutex);
    s.newFrame = false;
    const uint32_t w = s.width, h = s.height;
    if (w == 0 || h == 0 || s.frame.size() < static_cast<size_t>(w) * h * 4u) return;
    const bool sizeChanged = static_cast<uint32_t>(e.width) != w || static_cast<uint32_t>(e.height) != h;
    if ((!e.texture || sizeChanged) && !MakeTexture(e, w, h)) return;
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (FAILED(e.context->Map(e.texture.Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped))) return;
    const size_t rowBytes = static_cast<size_t>(w) * 4u;
    CopyPixelRows(static_cast<uint8_t*>(mapped.pData), mapped.RowPitch, s.frame.data(),
                  static_cast<int64_t>(rowBytes), rowBytes, h, false);
    e.context->Unmap(e.texture.Get(), 0);
    e.ready = true;
}

}  // namespace

ID3D11ShaderResourceView* MediaEntryTexture(MFCamera& e, ID3D11Device* device, float* aspect) {
    if (!e.shared || !device) return nullptr;
    e.lastUseMs = GetTickCount64();
    if (e.device.Get() != device) {
        // Another device (the renderer was made again): the texture is made
        // anew at the next frame; until then nothing is shown.
        e.texture.Reset();
        e.srv.Reset();
        e.ready = false;
        e.width = e.height = 0;
        e.device = device;
        e.context.Reset();
        device->GetImmediateContext(&e.context);
    }
    if (e.shared->newFrame) UploadNewFrame(e);
    if (!MediaShowsPicture(e.shared->state, e.ready)) return nullptr;
    if (aspect) *aspect = MediaAspect(e.width, e.height);
    return e.srv.Get();
}

int32_t StopMediaWorkers(uint32_t timeoutMs) {
    std::vector<MFCamera*>& workers = Workers();
    for (MFCamera* e : workers) {
        e->shared->stop = true;
        SetEvent(e->wake);
    }
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    std::vector<MFCamera*> running;
    for (MFCamera* e : workers) {
        const ULONGLONG now = GetTickCount64();
        const DWORD left = now < end ? static_cast<DWORD>(end - now) : 0;
        if (WaitForSingleObject(e->worker, left) != WAIT_OBJECT_0) {
            running.push_back(e);  // its handles stay open for as long as it runs
            continue;
        }
        CloseHandle(e->worker);
        CloseHandle(e->wake);
        e->worker = e->wake = nullptr;
    }
    workers = running;
    return static_cast<int32_t>(running.size());
}

void StopMediaEntry(MFCamera* e) {
    e->stopping = true;
    if (e->shared) e->shared->stop = true;
    if (e->wake) SetEvent(e->wake);
    // Without a thread nothing can still use it; with one, ReapEndedWorkers
    // destroys it once the thread has ended.
    if (!e->worker) {
        if (e->wake) CloseHandle(e->wake);
        delete e;
    }
}

namespace {

bool ThreadEnded(HANDLE thread) { return WaitForSingleObject(thread, 0) == WAIT_OBJECT_0; }

void ReapEndedWorkers(const SourceUpkeepTurn& turn) {
    std::vector<MFCamera*>& workers = Workers();
    for (auto it = workers.begin(); it != workers.end();) {
        MFCamera* e = *it;
        if (!e->stopping || PlanMediaUpkeep(e->lastUseMs, turn, true, ThreadEnded(e->worker)) != MediaUpkeep::Reap) {
            ++it;
            continue;
        }
        CloseHandle(e->worker);
        CloseHandle(e->wake);
        delete e;
        it = workers.erase(it);
    }
}

}  // namespace

int32_t RunningMediaWorkers() {
    int32_t running = 0;
    for (MFCamera* e : Workers()) running += e->worker && !ThreadEnded(e->worker);
    return running;
}
