#include "capture/ndi_win.h"

#include <windows.h>

#include <wrl/client.h>

#include <cmath>
#include <map>

#include "capture/ndi_abi.h"
#include "capture/ndi_frame.h"
#include "capture/ndi_runtime_path.h"
#include "capture/texture_copy_win.h"
#include "settings/log.h"
#include "settings/paths.h"

using Microsoft::WRL::ComPtr;

namespace {

struct NdiRuntime {
    HMODULE module = nullptr;
    NdiInitializeFn initialize = nullptr;
    NdiDestroyFn destroy = nullptr;
    NdiFindCreateFn findCreate = nullptr;
    NdiFindDestroyFn findDestroy = nullptr;
    NdiFindCurrentSourcesFn findCurrentSources = nullptr;
    NdiRecvCreateFn recvCreate = nullptr;
    NdiRecvDestroyFn recvDestroy = nullptr;
    NdiRecvCaptureFn recvCapture = nullptr;
    NdiRecvFreeVideoFn recvFreeVideo = nullptr;
};

struct NdiReceiver {
    NdiInstance recv = nullptr;
    ComPtr<ID3D11Texture2D> texture;
    ComPtr<ID3D11ShaderResourceView> srv;
    ComPtr<ID3D11DeviceContext> context;
    ComPtr<ID3D11Device> device;  // the device the texture was made on
    int32_t width = 0, height = 0;
    bool ready = false;
    bool refusalLogged = false;
    uint64_t lastUseMs = 0;  // the tick of the frame loop's last call for its picture
};

struct NdiState {
    bool tried = false;  // the load was tried (once until ShutdownNdi)
    NdiRuntime rt;
    NdiInstance finder = nullptr;
    std::wstring folder;
    std::map<std::string, NdiReceiver*> receivers;
};

NdiState& State() {
    static NdiState state;
    return state;
}

template <typename Fn>
bool Resolve(HMODULE module, const char* name, Fn& out) {
    out = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return out != nullptr;
}

std::wstring EnvironmentVariable(const char* name) {
    wchar_t value[MAX_PATH + 1];
    const DWORD n = GetEnvironmentVariableW(Utf8ToWide(name).c_str(), value, MAX_PATH + 1);
    return n == 0 || n > MAX_PATH ? std::wstring() : std::wstring(value, n);
}

// The runtime by full path from its own folder, else beside the program;
// never through the working folder or PATH (capture/ndi_runtime_path.h).
HMODULE LoadRuntime(const std::wstring& folder) {
    // Its own dependencies come from its folder and the system's.
    constexpr DWORD kDependencies = LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;
    for (const std::wstring& path : NdiRuntimeCandidates(folder, kNdiRuntimeFileName, EnvironmentVariable))
        if (HMODULE module = LoadLibraryExW(path.c_str(), nullptr, kDependencies)) return module;
    if (!folder.empty()) return nullptr;
    return LoadLibraryExW(kNdiRuntimeFileName, nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR);
}

// Loads the runtime, initialises it and makes the finder, once. True when
// the runtime is there with every entry point the receiver uses.
bool EnsureRuntime() {
    NdiState& s = State();
    if (s.tried) return s.rt.module != nullptr;
    s.tried = true;
    HMODULE module = LoadRuntime(s.folder);
    if (!module) {
        Log("WARN", "NDI indisponivel: runtime NDI nao encontrado (" + WideToUtf8(kNdiRuntimeFileName) + ")");
        return false;
    }
    NdiRuntime rt;
    rt.module = module;
    const bool complete = Resolve(module, kNdiInitializeName, rt.initialize) &&
                          Resolve(module, kNdiDestroyName, rt.destroy) &&
                          Resolve(module, kNdiFindCreateName, rt.findCreate) &&
                          Resolve(module, kNdiFindDestroyName, rt.findDestroy) &&
                          Resolve(module, kNdiFindCurrentSourcesName, rt.findCurrentSources) &&
                          Resolve(module, kNdiRecvCreateName, rt.recvCreate) &&
                          Resolve(module, kNdiRecvDestroyName, rt.recvDestroy) &&
                          Resolve(module, kNdiRecvCaptureName, rt.recvCapture) &&
                          Resolve(module, kNdiRecvFreeVideoName, rt.recvFreeVideo);
    if (!complete) {
        Log("WARN", "NDI indisponivel: runtime NDI incompleto (funcoes ausentes)");
        FreeLibrary(module);
        return false;
    }
    s.rt = rt;
    s.rt.initialize();  // its answer says whether the processor is supported; the finder tells the rest
    NdiFindSettings find;
    s.finder = s.rt.findCreate(&find);
    Log("INFO", s.finder ? "NDI disponivel" : "NDI disponivel, mas o finder nao foi criado");
    return true;
}

bool MakeTexture(NdiReceiver& r, ID3D11Device* device) {
    r.srv.Reset();
    r.texture.Reset();
    r.ready = false;
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = static_cast<UINT>(r.width);
    desc.Height = static_cast<UINT>(r.height);
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DYNAMIC;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    if (FAILED(device->CreateTexture2D(&desc, nullptr, &r.texture))) return false;
    if (FAILED(device->CreateShaderResourceView(r.texture.Get(), nullptr, &r.srv))) {
        r.texture.Reset();
        return false;
    }
    r.ready = true;
    return true;
}

const char* VerdictText(NdiFrameVerdict v) {
    switch (v) {
        case NdiFrameVerdict::NoData: return "sem dados";
        case NdiFrameVerdict::BadSize: return "tamanho invalido";
        case NdiFrameVerdict::BadStride: return "stride invalido";
        case NdiFrameVerdict::BadFormat: return "formato nao suportado";
        default: return "ok";
    }
}

// One poll of a receiver: a checked frame goes into its texture.
void Poll(NdiReceiver& r, ID3D11Device* device) {
    const NdiRuntime& rt = State().rt;
    NdiVideoFrameRecord frame;
    if (rt.recvCapture(r.recv, &frame, nullptr, nullptr, 0) != kNdiFrameVideo) return;
    NdiVideoFrameInfo info;
    info.xres = frame.xres;
    info.yres = frame.yres;
    info.fourCC = frame.fourCC;
    info.lineStride = frame.lineStride;
    info.data = frame.data;
    const NdiFrameVerdict verdict = CheckNdiVideoFrame(info);
    if (verdict == NdiFrameVerdict::Ok) {
        if (!r.ready || frame.xres != r.width || frame.yres != r.height || r.device.Get() != device) {
            r.width = frame.xres;
            r.height = frame.yres;
            r.device = device;
            r.context.Reset();
            device->GetImmediateContext(&r.context);
            MakeTexture(r, device);
        }
        D3D11_MAPPED_SUBRESOURCE mapped{};
        if (r.ready && SUCCEEDED(r.context->Map(r.texture.Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped))) {
            CopyNdiVideoFrame(info, static_cast<uint8_t*>(mapped.pData), mapped.RowPitch,
                              static_cast<uint32_t>(r.width), static_cast<uint32_t>(r.height));
            r.context->Unmap(r.texture.Get(), 0);
        }
        r.refusalLogged = false;
    } else if (verdict != NdiFrameVerdict::NoData && !r.refusalLogged) {
        // A source that keeps sending such frames would fill the log at its frame rate.
        r.refusalLogged = true;
        Log("WARN", std::string("NDI: quadro recusado (") + VerdictText(verdict) + ")");
    }
    rt.recvFreeVideo(r.recv, &frame);
}

}  // namespace

ID3D11ShaderResourceView* GetNdiTexture(const std::string& name, ID3D11Device* device, float* aspect) {
    if (name.empty() || !device) return nullptr;
    if (!EnsureRuntime()) return nullptr;
    NdiState& s = State();
    NdiReceiver* r = nullptr;
    auto it = s.receivers.find(name);
    if (it != s.receivers.end()) {
        r = it->second;
    } else {
        if (!s.finder) return nullptr;
        uint32_t count = 0;
        const NdiSourceRecord* sources = s.rt.findCurrentSources(s.finder, &count);
        const NdiSourceRecord* found = nullptr;
        for (uint32_t i = 0; sources && i < count && !found; ++i)
            if (sources[i].name && name == sources[i].name) found = &sources[i];
        if (!found) return nullptr;  // not discovered yet: a later call looks again
        NdiRecvSettings settings;
        settings.source = *found;
        r = new NdiReceiver();
        r->recv = s.rt.recvCreate(&settings);
        if (!r->recv) Log("WARN", "NDI: falha ao criar o receptor para \"" + name + "\"");
        s.receivers[name] = r;
        PlugSourceKind(ProcessSourceUpkeep(), &RetireIdleNdiReceivers);
    }
    r->lastUseMs = GetTickCount64();
    if (!r->recv) return nullptr;
    Poll(*r, device);
    if (aspect) *aspect = r->height < 1 ? 16.0f / 9.0f : static_cast<float>(r->width) / static_cast<float>(r->height);
    return r->ready ? r->srv.Get() : nullptr;
}

std::vector<std::string> ListNdiSources() {
    std::vector<std::string> names;
    if (!EnsureRuntime()) return names;
    NdiState& s = State();
    if (!s.finder) return names;
    uint32_t count = 0;
    const NdiSourceRecord* sources = s.rt.findCurrentSources(s.finder, &count);
    for (uint32_t i = 0; sources && i < count; ++i)
        if (sources[i].name && sources[i].name[0]) names.emplace_back(sources[i].name);
    return names;
}

bool IsNdiAvailable() { return EnsureRuntime(); }

void SetNdiRuntimeFolder(const std::wstring& folder) { State().folder = folder; }

namespace {

void DestroyReceiver(NdiReceiver* r) {
    if (r->recv) State().rt.recvDestroy(r->recv);
    delete r;
}

}  // namespace

void RetireIdleNdiReceivers(const SourceUpkeepTurn& turn) {
    RetireUnusedEntries(State().receivers, turn, [](const NdiReceiver* r) { return r->lastUseMs; }, &DestroyReceiver);
}

NdiReceiverStats GetNdiReceiverStats() {
    NdiReceiverStats stats;
    for (const auto& [name, r] : State().receivers) {
        ++stats.receivers;
        stats.textureBytes += TextureBytes(r->texture.Get());
    }
    return stats;
}

void ShutdownNdi() {
    NdiState& s = State();
    for (auto& [name, r] : s.receivers) DestroyReceiver(r);
    s.receivers.clear();
    if (s.rt.module) {
        if (s.finder) s.rt.findDestroy(s.finder);
        s.rt.destroy();
        FreeLibrary(s.rt.module);
    }
    s.finder = nullptr;
    s.rt = NdiRuntime{};
    s.tried = false;
}
