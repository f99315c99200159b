// Windows.Graphics.Capture over its binary interfaces. The toolchain has no
// declarations of them, so the handful this file calls are declared below
// (interface identifiers and method order of the published Windows Runtime
// contracts) and the runtime entry points are resolved by name, so that the
// program also loads where they are absent.
#include "capture/graphics_capture_win.h"

#include <dxgi.h>

#include <map>
#include <mutex>

#include "capture/texture_copy_win.h"

using Microsoft::WRL::ComPtr;

namespace {

// ---------------------------------------------------------------------------
// The interfaces

struct SizeInt32 {
    int32_t Width;
    int32_t Height;
};
struct TimeSpan {
    int64_t Duration;
};
struct EventToken {
    int64_t value;
};
constexpr int32_t kPixelFormatB8G8R8A8 = 87;  // DirectXPixelFormat.B8G8R8A8UIntNormalized

// {79C3F95B-31F7-4EC2-A464-632EF5D30760}
constexpr GUID IID_GraphicsCaptureItem = {0x79c3f95b, 0x31f7, 0x4ec2, {0xa4, 0x64, 0x63, 0x2e, 0xf5, 0xd3, 0x07, 0x60}};
struct IGraphicsCaptureItem : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_DisplayName(HSTRING* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Size(SizeInt32* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_Closed(IUnknown* handler, EventToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_Closed(EventToken token) = 0;
};

// {3628E81B-3CAC-4C60-B7F4-23CE0E0C3356}
constexpr GUID IID_GraphicsCaptureItemInterop = {0x3628e81b, 0x3cac, 0x4c60, {0xb7, 0xf4, 0x23, 0xce, 0x0e, 0x0c, 0x33, 0x56}};
struct IGraphicsCaptureItemInterop : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CreateForWindow(HWND window, REFIID riid, void** result) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateForMonitor(HMONITOR monitor, REFIID riid, void** result) = 0;
};

// {FA50C623-38DA-4B32-ACF3-FA9734AD800E}
constexpr GUID IID_CaptureFrame = {0xfa50c623, 0x38da, 0x4b32, {0xac, 0xf3, 0xfa, 0x97, 0x34, 0xad, 0x80, 0x0e}};
struct IDirect3D11CaptureFrame : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_Surface(IInspectable** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_SystemRelativeTime(TimeSpan* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ContentSize(SizeInt32* value) = 0;
};

// {814E42A9-F70F-4AD7-939B-FDDCC6EB880D}
constexpr GUID IID_CaptureSession = {0x814e42a9, 0xf70f, 0x4ad7, {0x93, 0x9b, 0xfd, 0xdc, 0xc6, 0xeb, 0x88, 0x0d}};
struct IGraphicsCaptureSession : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE StartCapture() = 0;
};

// {2C39AE40-7D2E-5044-804E-8B6799D4CF9E}
constexpr GUID IID_CaptureSession2 = {0x2c39ae40, 0x7d2e, 0x5044, {0x80, 0x4e, 0x8b, 0x67, 0x99, 0xd4, 0xcf, 0x9e}};
struct IGraphicsCaptureSession2 : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_IsCursorCaptureEnabled(boolean* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsCursorCaptureEnabled(boolean value) = 0;
};

// {F2CDD966-22AE-5EA1-9596-3A289344C3BE}
constexpr GUID IID_CaptureSession3 = {0xf2cdd966, 0x22ae, 0x5ea1, {0x95, 0x96, 0x3a, 0x28, 0x93, 0x44, 0xc3, 0xbe}};
struct IGraphicsCaptureSession3 : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_IsBorderRequired(boolean* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsBorderRequired(boolean value) = 0;
};

// {2224A540-5974-49AA-B232-0882536F4CB5}
constexpr GUID IID_CaptureSessionStatics = {0x2224a540, 0x5974, 0x49aa, {0xb2, 0x32, 0x08, 0x82, 0x53, 0x6f, 0x4c, 0xb5}};
struct IGraphicsCaptureSessionStatics : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE IsSupported(boolean* result) = 0;
};

// {24EB6D22-1975-422E-82E7-780DBD8DDF24}
constexpr GUID IID_CaptureFramePool = {0x24eb6d22, 0x1975, 0x422e, {0x82, 0xe7, 0x78, 0x0d, 0xbd, 0x8d, 0xdf, 0x24}};
struct IDirect3D11CaptureFramePool : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE Recreate(IInspectable* device, int32_t format, int32_t buffers, SizeInt32 size) = 0;
    virtual HRESULT STDMETHODCALLTYPE TryGetNextFrame(IDirect3D11CaptureFrame** result) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_FrameArrived(IUnknown* handler, EventToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_FrameArrived(EventToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateCaptureSession(IGraphicsCaptureItem* item,
                                                           IGraphicsCaptureSession** result) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DispatcherQueue(IInspectable** value) = 0;
};

// {589B103F-6BBC-5DF5-A991-02E28B3B66D5}
constexpr GUID IID_CaptureFramePoolStatics2 = {0x589b103f, 0x6bbc, 0x5df5, {0xa9, 0x91, 0x02, 0xe2, 0x8b, 0x3b, 0x66, 0xd5}};
struct IDirect3D11CaptureFramePoolStatics2 : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE CreateFreeThreaded(IInspectable* device, int32_t format, int32_t buffers,
                                                         SizeInt32 size, IDirect3D11CaptureFramePool** result) = 0;
};

// {A9B3D012-3DF2-4EE3-B8D1-8695F457D3C1}
constexpr GUID IID_DxgiInterfaceAccess = {0xa9b3d012, 0x3df2, 0x4ee3, {0xb8, 0xd1, 0x86, 0x95, 0xf4, 0x57, 0xd3, 0xc1}};
struct IDirect3DDxgiInterfaceAccess : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetInterface(REFIID riid, void** result) = 0;
};

// {30D5A829-7FA4-4026-83BB-D75BAE4EA99E}
constexpr GUID IID_Closable = {0x30d5a829, 0x7fa4, 0x4026, {0x83, 0xbb, 0xd7, 0x5b, 0xae, 0x4e, 0xa9, 0x9e}};
struct IClosable : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
};

// ---------------------------------------------------------------------------
// Run-time entry points

using RoGetActivationFactoryFn = HRESULT(WINAPI*)(HSTRING, REFIID, void**);
using WindowsCreateStringFn = HRESULT(WINAPI*)(const wchar_t*, UINT32, HSTRING*);
using WindowsDeleteStringFn = HRESULT(WINAPI*)(HSTRING);
using CreateWinRtDeviceFn = HRESULT(WINAPI*)(IDXGIDevice*, IInspectable**);

struct Runtime {
    RoGetActivationFactoryFn getFactory = nullptr;
    WindowsCreateStringFn createString = nullptr;
    WindowsDeleteStringFn deleteString = nullptr;
    CreateWinRtDeviceFn createDevice = nullptr;
};

template <typename Fn>
Fn Resolve(HMODULE module, const char* name) {
    return module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

const Runtime& Rt() {
    static const Runtime rt = [] {
        Runtime r;
        HMODULE combase = LoadLibraryW(L"combase.dll");
        r.getFactory = Resolve<RoGetActivationFactoryFn>(combase, "RoGetActivationFactory");
        r.createString = Resolve<WindowsCreateStringFn>(combase, "WindowsCreateString");
        r.deleteString = Resolve<WindowsDeleteStringFn>(combase, "WindowsDeleteString");
        r.createDevice = Resolve<CreateWinRtDeviceFn>(GetModuleHandleW(L"d3d11.dll"),
                                                      "CreateDirect3D11DeviceFromDXGIDevice");
        return r;
    }();
    return rt;
}

void InitApartmentOnce() {
    static bool done = false;
    if (done) return;
    done = true;
    // A thread that already has another apartment keeps it.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
}

template <typename T>
HRESULT ActivationFactory(const wchar_t* className, REFIID iid, ComPtr<T>& out) {
    const Runtime& rt = Rt();
    if (!rt.getFactory || !rt.createString || !rt.deleteString) return E_NOTIMPL;
    HSTRING name = nullptr;
    HRESULT hr = rt.createString(className, static_cast<UINT32>(wcslen(className)), &name);
    if (FAILED(hr)) return hr;
    hr = rt.getFactory(name, iid, reinterpret_cast<void**>(out.ReleaseAndGetAddressOf()));
    rt.deleteString(name);
    if (SUCCEEDED(hr) && !out) hr = E_NOINTERFACE;
    return hr;
}

template <typename T>
ComPtr<T> As(IUnknown* object, REFIID iid) {
    ComPtr<T> out;
    if (object) object->QueryInterface(iid, reinterpret_cast<void**>(out.GetAddressOf()));
    return out;
}

void CloseObject(IInspectable* object) {
    if (ComPtr<IClosable> c = As<IClosable>(object, IID_Closable)) c->Close();
}

std::mutex g_captureMutex;
std::map<HWND, WindowCapture> g_windowCaptures;
std::map<HMONITOR, WindowCapture> g_monitorCaptures;

// Starting a capture once the item is made: the frame pool, the session and
// its first settings.
bool StartCapture(WindowCapture& entry, ComPtr<IGraphicsCaptureItem> item, ID3D11Device* device) {
    SizeInt32 size{};
    if (FAILED(item->get_Size(&size)) || size.Width < 1 || size.Height < 1) return false;
    ComPtr<IInspectable> rtDevice = CreateWinRtDevice(device);
    if (!rtDevice) return false;
    ComPtr<IDirect3D11CaptureFramePoolStatics2> statics;
    if (FAILED(ActivationFactory(L"Windows.Graphics.Capture.Direct3D11CaptureFramePool", IID_CaptureFramePoolStatics2,
                                 statics)))
        return false;
    ComPtr<IDirect3D11CaptureFramePool> pool;
    if (FAILED(statics->CreateFreeThreaded(rtDevice.Get(), kPixelFormatB8G8R8A8, 2, size, &pool)) || !pool)
        return false;
    ComPtr<IGraphicsCaptureSession> session;
    if (FAILED(pool->CreateCaptureSession(item.Get(), &session)) || !session) {
        CloseObject(pool.Get());
        return false;
    }
    // Older systems have neither switch; the capture runs without them.
    if (ComPtr<IGraphicsCaptureSession2> s2 = As<IGraphicsCaptureSession2>(session.Get(), IID_CaptureSession2))
        s2->put_IsCursorCaptureEnabled(false);
    if (ComPtr<IGraphicsCaptureSession3> s3 = As<IGraphicsCaptureSession3>(session.Get(), IID_CaptureSession3))
        s3->put_IsBorderRequired(false);
    if (FAILED(session->StartCapture())) {
        CloseObject(session.Get());
        CloseObject(pool.Get());
        return false;
    }
    entry.item = item;
    entry.pool = pool;
    entry.session = session;
    return true;
}

ComPtr<IGraphicsCaptureItemInterop> ItemInterop() {
    InitApartmentOnce();
    ComPtr<IGraphicsCaptureItemInterop> interop;
    if (FAILED(ActivationFactory(L"Windows.Graphics.Capture.GraphicsCaptureItem", IID_GraphicsCaptureItemInterop,
                                 interop)))
        return nullptr;
    return interop;
}

enum class Kind { Window, Monitor };

// One turn of a capture: the newest frame, if one came, copied into the texture.
void PollFrame(WindowCapture& entry, ID3D11Device* device, Kind kind) {
    auto* pool = static_cast<IDirect3D11CaptureFramePool*>(static_cast<IInspectable*>(entry.pool.Get()));
    ComPtr<IDirect3D11CaptureFrame> frame;
    const HRESULT got = pool->TryGetNextFrame(frame.GetAddressOf());
    if (FAILED(got) || !frame) return;
    // The frame goes back to the pool on every path below.
    struct Closer {
        IDirect3D11CaptureFrame* f;
        ~Closer() { CloseObject(f); }
    } closer{frame.Get()};

    SizeInt32 content{};
    if (SUCCEEDED(frame->get_ContentSize(&content)) && content.Width > 0 && content.Height > 0 &&
        (static_cast<uint32_t>(content.Width) != entry.width || static_cast<uint32_t>(content.Height) != entry.height)) {
        if (ComPtr<IInspectable> rtDevice = CreateWinRtDevice(device))
            pool->Recreate(rtDevice.Get(), kPixelFormatB8G8R8A8, 2, content);
    }

    ComPtr<IInspectable> surface;
    if (FAILED(frame->get_Surface(&surface)) || !surface) return;
    ComPtr<IDirect3DDxgiInterfaceAccess> access = As<IDirect3DDxgiInterfaceAccess>(surface.Get(), IID_DxgiInterfaceAccess);
    if (!access) return;
    ComPtr<ID3D11Texture2D> source;
    if (FAILED(access->GetInterface(__uuidof(ID3D11Texture2D), reinterpret_cast<void**>(source.GetAddressOf()))) ||
        !source)
        return;
    D3D11_TEXTURE2D_DESC sd{};
    source->GetDesc(&sd);

    if (!entry.texture || sd.Width != entry.width || sd.Height != entry.height) {
        entry.width = sd.Width;
        entry.height = sd.Height;
        if (kind == Kind::Window)
            entry.aspect = static_cast<float>(sd.Width) / static_cast<float>(sd.Height == 0 ? 1 : sd.Height);
        entry.srv.Reset();
        entry.texture.Reset();
        D3D11_TEXTURE2D_DESC td = sd;
        td.ArraySize = 1;
        td.Usage = D3D11_USAGE_DEFAULT;
        td.CPUAccessFlags = 0;
        if (kind == Kind::Window) {
            td.MipLevels = 0;
            td.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
            td.MiscFlags = D3D11_RESOURCE_MISC_GENERATE_MIPS;
        } else {
            td.MipLevels = 1;
            td.BindFlags = D3D11_BIND_SHADER_RESOURCE;
            td.MiscFlags = 0;
        }
        if (FAILED(device->CreateTexture2D(&td, nullptr, &entry.texture))) {
            entry.texture.Reset();
            entry.failed = true;
            return;
        }
        if (kind == Kind::Window) device->CreateShaderResourceView(entry.texture.Get(), nullptr, &entry.srv);
    }
    ComPtr<ID3D11DeviceContext> context;
    device->GetImmediateContext(&context);
    CopyTextureClamped(context.Get(), entry.texture.Get(), source.Get());
    if (kind == Kind::Window && entry.srv) context->GenerateMips(entry.srv.Get());
}

}  // namespace

bool IsGraphicsCaptureSupported() {
    InitApartmentOnce();
    ComPtr<IGraphicsCaptureSessionStatics> statics;
    if (FAILED(ActivationFactory(L"Windows.Graphics.Capture.GraphicsCaptureSession", IID_CaptureSessionStatics,
                                 statics)))
        return false;
    boolean supported = 0;
    return SUCCEEDED(statics->IsSupported(&supported)) && supported != 0;
}

ComPtr<IInspectable> CreateWinRtDevice(ID3D11Device* device) {
    const Runtime& rt = Rt();
    if (!device || !rt.createDevice) return nullptr;
    ComPtr<IDXGIDevice> dxgi;
    if (FAILED(device->QueryInterface(__uuidof(IDXGIDevice), reinterpret_cast<void**>(dxgi.GetAddressOf()))))
        return nullptr;
    ComPtr<IInspectable> out;
    if (FAILED(rt.createDevice(dxgi.Get(), &out))) return nullptr;
    return out;
}

bool CreateWindowCapture(WindowCapture& entry, HWND window, ID3D11Device* device) {
    ComPtr<IGraphicsCaptureItemInterop> interop = ItemInterop();
    if (!interop) return false;
    ComPtr<IGraphicsCaptureItem> item;
    if (FAILED(interop->CreateForWindow(window, IID_GraphicsCaptureItem, reinterpret_cast<void**>(item.GetAddressOf()))) ||
        !item)
        return false;
    return StartCapture(entry, item, device);
}

bool CreateMonitorCapture(WindowCapture& entry, HMONITOR monitor, ID3D11Device* device) {
    ComPtr<IGraphicsCaptureItemInterop> interop = ItemInterop();
    if (!interop) return false;
    ComPtr<IGraphicsCaptureItem> item;
    if (FAILED(interop->CreateForMonitor(monitor, IID_GraphicsCaptureItem,
                                         reinterpret_cast<void**>(item.GetAddressOf()))) ||
        !item)
        return false;
    return StartCapture(entry, item, device);
}

void CloseWindowCapture(WindowCapture& entry) {
    CloseObject(entry.session.Get());
    CloseObject(entry.pool.Get());
    entry.session.Reset();
    entry.pool.Reset();
    entry.item.Reset();
    entry.srv.Reset();
    entry.texture.Reset();
    entry.width = entry.height = 0;
}

ID3D11ShaderResourceView* GetWindowCaptureTexture(HWND window, ID3D11Device* device, float* aspect) {
    if (!device || !window || !IsWindow(window)) return nullptr;
    std::lock_guard<std::mutex> lock(g_captureMutex);
    WindowCapture& entry = g_windowCaptures[window];
    entry.lastUseMs = GetTickCount64();
    PlugSourceKind(ProcessSourceUpkeep(), &RetireIdleWindowCaptures);
    if (entry.failed) return nullptr;
    if (!entry.pool && !CreateWindowCapture(entry, window, device)) {
        entry.failed = true;
        return nullptr;
    }
    PollFrame(entry, device, Kind::Window);
    if (entry.failed || !entry.srv) return nullptr;
    if (aspect) *aspect = entry.aspect;
    return entry.srv.Get();
}

void RetireIdleWindowCaptures(const SourceUpkeepTurn& turn) {
    std::lock_guard<std::mutex> lock(g_captureMutex);
    RetireUnusedEntries(g_windowCaptures, turn, [](const WindowCapture& e) { return e.lastUseMs; },
                        &CloseWindowCapture);
}

WindowCaptureStats GetWindowCaptureStats() {
    std::lock_guard<std::mutex> lock(g_captureMutex);
    WindowCaptureStats stats;
    for (const auto& [window, entry] : g_windowCaptures) {
        ++stats.captures;
        stats.textureBytes += TextureBytes(entry.texture.Get());
    }
    return stats;
}

void AdoptWindowCapture(HWND window, WindowCapture entry, uint64_t usedMs) {
    std::lock_guard<std::mutex> lock(g_captureMutex);
    entry.lastUseMs = usedMs;
    g_windowCaptures[window] = std::move(entry);
    PlugSourceKind(ProcessSourceUpkeep(), &RetireIdleWindowCaptures);
}

ID3D11Texture2D* GetMonitorCaptureTexture(HMONITOR monitor, ID3D11Device* device) {
    if (!monitor || !device) return nullptr;
    std::lock_guard<std::mutex> lock(g_captureMutex);
    WindowCapture& entry = g_monitorCaptures[monitor];
    if (entry.failed) return nullptr;
    if (!entry.pool && !CreateMonitorCapture(entry, monitor, device)) {
        entry.failed = true;
        return nullptr;
    }
    PollFrame(entry, device, Kind::Monitor);
    if (entry.failed) return nullptr;
    return entry.texture.Get();
}
