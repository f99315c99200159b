// A stand-in Spout sender: writes the sender-name list, the active sender's
// name and the senders' info records into their named mappings, and makes a
// shared texture for "Palco" (a made-up handle where the platform gives none).
//
//   spout_sender.exe --ready EVENT
//
// The list holds, in slot order: "Palco", "TaviroProjecao", "Letras", an
// empty slot, "TAVIROPROJECAO", a slot with no end, and "Palco" again.
// "Palco" and "TaviroProjecao" have sound records; "Letras" claims a width of
// 0. "Tinta", not listed, has a record announcing R32G32B32A32_UINT. The
// active sender is "Palco". Sets EVENT when all is written, then
// stays until killed, or 60 s. Exit code 4 when a mapping cannot be made.
#include <windows.h>

#include <d3d11.h>
#include <dxgi.h>
#include <wrl/client.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "capture/spout_names.h"

using Microsoft::WRL::ComPtr;

namespace {

std::vector<HANDLE> g_keep;

uint8_t* MakeMapping(const char* name, size_t size) {
    HANDLE m = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, static_cast<DWORD>(size), name);
    if (!m) return nullptr;
    g_keep.push_back(m);
    auto* p = static_cast<uint8_t*>(MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, size));
    if (p) std::memset(p, 0, size);
    return p;
}

bool WriteInfo(const char* sender, uint32_t handle, uint32_t width, uint32_t height, uint32_t format) {
    uint8_t* p = MakeMapping(sender, kSpoutSenderInfoBytes);
    if (!p) return false;
    const uint32_t words[5] = {handle, width, height, format, 0};
    std::memcpy(p, words, sizeof(words));
    return true;
}

uint32_t SharedTextureHandle(ComPtr<ID3D11Device>& device, ComPtr<ID3D11Texture2D>& texture) {
    if (FAILED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT,
                                 nullptr, 0, D3D11_SDK_VERSION, &device, nullptr, nullptr)))
        return 0;
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = 320;
    desc.Height = 180;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
    desc.MiscFlags = D3D11_RESOURCE_MISC_SHARED;
    if (FAILED(device->CreateTexture2D(&desc, nullptr, &texture))) return 0;
    ComPtr<IDXGIResource> resource;
    HANDLE handle = nullptr;
    if (FAILED(texture.As(&resource)) || FAILED(resource->GetSharedHandle(&handle))) return 0;
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle));
}

}  // namespace

int main(int argc, char** argv) {
    std::string ready;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--ready") == 0) ready = argv[i + 1];

    HANDLE mutex = CreateMutexA(nullptr, FALSE, (std::string(kSpoutSenderNamesMapping) + "_mutex").c_str());
    uint8_t* list = MakeMapping(kSpoutSenderNamesMapping, kSpoutMaxSenders * kSpoutNameSlot);
    uint8_t* active = MakeMapping(kSpoutActiveSenderMapping, kSpoutNameSlot);
    if (!list || !active) return 4;
    WaitForSingleObject(mutex, 1000);
    const char* names[] = {"Palco", "TaviroProjecao", "Letras", "", "TAVIROPROJECAO", nullptr, "Palco"};
    for (size_t i = 0; i < sizeof(names) / sizeof(names[0]); ++i) {
        uint8_t* slot = list + i * kSpoutNameSlot;
        if (names[i]) std::strcpy(reinterpret_cast<char*>(slot), names[i]);
        else std::memset(slot, 'x', kSpoutNameSlot);
    }
    std::strcpy(reinterpret_cast<char*>(active), "Palco");
    ReleaseMutex(mutex);

    ComPtr<ID3D11Device> device;
    ComPtr<ID3D11Texture2D> texture;
    uint32_t handle = SharedTextureHandle(device, texture);
    if (!handle) handle = 0x40000002;  // no shared handle here: the receiver's open must fail on its own
    if (!WriteInfo("Palco", handle, 320, 180, DXGI_FORMAT_B8G8R8A8_UNORM) ||
        !WriteInfo("TaviroProjecao", handle + 4, 640, 360, 0) || !WriteInfo("Letras", handle + 8, 0, 180, 87) ||
        !WriteInfo("Tinta", handle + 12, 320, 180, DXGI_FORMAT_R32G32B32A32_UINT))
        return 4;

    if (!ready.empty()) {
        HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, ready.c_str());
        if (event) {
            SetEvent(event);
            CloseHandle(event);
        }
    }
    Sleep(60000);
    return 0;
}
