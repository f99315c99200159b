#include "capture/camera_mf_win.h"

#include <mfapi.h>
#include <mfidl.h>

#include <map>

#include "capture/media_reader_win.h"

using Microsoft::WRL::ComPtr;

namespace {

// Device index -> entry; main thread only. A retired entry leaves it at once
// (RetireIdleCameras) and is destroyed once its worker has ended.
std::map<int32_t, MFCamera*>& Cameras() {
    static std::map<int32_t, MFCamera*>& cameras = *new std::map<int32_t, MFCamera*>;
    return cameras;
}

// The video-capture devices; the caller releases each and frees the array.
HRESULT EnumerateDevices(IMFActivate*** devices, UINT32* count) {
    *devices = nullptr;
    *count = 0;
    ComPtr<IMFAttributes> attributes;
    HRESULT hr = MFCreateAttributes(&attributes, 1);
    if (SUCCEEDED(hr))
        hr = attributes->SetGUID(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE, MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_GUID);
    if (SUCCEEDED(hr)) hr = MFEnumDeviceSources(attributes.Get(), devices, count);
    return hr;
}

void FreeDevices(IMFActivate** devices, UINT32 count) {
    for (UINT32 i = 0; i < count; ++i)
        if (devices[i]) devices[i]->Release();
    CoTaskMemFree(devices);
}

// Runs on the camera's worker: the index-th device as a reader.
ComPtr<IMFSourceReader> OpenCameraReader(int32_t index) {
    IMFActivate** devices = nullptr;
    UINT32 count = 0;
    if (FAILED(EnumerateDevices(&devices, &count))) return nullptr;
    ComPtr<IMFMediaSource> source;
    if (index >= 0 && static_cast<UINT32>(index) < count) devices[index]->ActivateObject(IID_PPV_ARGS(&source));
    FreeDevices(devices, count);
    if (!source) return nullptr;
    ComPtr<IMFSourceReader> reader;
    ComPtr<IMFAttributes> attributes = MediaReaderAttributes();
    if (FAILED(MFCreateSourceReaderFromMediaSource(source.Get(), attributes.Get(), &reader))) {
        source->Shutdown();
        return nullptr;
    }
    return reader;
}

}  // namespace

ID3D11ShaderResourceView* GetCameraTexture(int32_t deviceIndex, ID3D11Device* device, float* aspect) {
    if (deviceIndex < 0 || !device) return nullptr;
    auto it = Cameras().find(deviceIndex);
    if (it == Cameras().end()) {
        if (!EnsureMediaFoundation()) return nullptr;
        auto* entry = new MFCamera;
        StartMediaWorker(*entry, [deviceIndex](const NetShared&) { return OpenCameraReader(deviceIndex); });
        Cameras().emplace(deviceIndex, entry);
        PlugSourceKind(ProcessSourceUpkeep(), &RetireIdleCameras);
        return nullptr;
    }
    return MediaEntryTexture(*it->second, device, aspect);
}

std::vector<std::wstring> EnumerateCameras() {
    std::vector<std::wstring> names;
    if (!EnsureMediaFoundation()) return names;
    IMFActivate** devices = nullptr;
    UINT32 count = 0;
    if (FAILED(EnumerateDevices(&devices, &count))) return names;
    for (UINT32 i = 0; i < count; ++i) {
        WCHAR* name = nullptr;
        UINT32 length = 0;
        if (SUCCEEDED(devices[i]->GetAllocatedString(MF_DEVSOURCE_ATTRIBUTE_FRIENDLY_NAME, &name, &length)) && name) {
            names.emplace_back(name, length);
            CoTaskMemFree(name);
        } else {
            names.emplace_back(L"Camera");
        }
    }
    FreeDevices(devices, count);
    return names;
}

int32_t GetCameraState(int32_t deviceIndex) {
    auto it = Cameras().find(deviceIndex);
    if (it == Cameras().end()) return MediaPickerState(false, 0, false);
    return MediaPickerState(true, it->second->shared->state, it->second->ready);
}

void RetireIdleCameras(const SourceUpkeepTurn& turn) { RetireIdleMediaEntries(Cameras(), turn); }
