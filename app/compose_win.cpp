// Composition of a list of sources into the bound offscreen layer: each
// source's picture by its kind, placed in its rectangle, or carried through
// its point map as a curved mesh.
#include "app/frame_loop_win.h"

#include "app/frame_plan.h"
#include "capture/capture_engine_win.h"
#include "capture/monitor_capture_map.h"
#include "render/renderer_win.h"

namespace {

ID3D11ShaderResourceView* ScreenPicture(const Source& s, LayerRules rules) {
    // A monitor no longer listed has no picture: an engine made for it would
    // have nothing to aim at.
    if (!ValidMonitorIndex(s.monitor)) return nullptr;
    if (rules == LayerRules::Channel) {
        CaptureEngine* engine = EnsureMonitorCaptureEngine(s.monitor);
        if (!engine) return nullptr;
        ID3D11Texture2D* held = nullptr;
        CaptureEngineGrab(*engine, &held);
        if (held) held->Release();
        return engine->srv.Get();
    }
    // The blend layer: the picture the turn's grab already brought.
    auto it = g_monitorCaptures.find(s.monitor);
    if (it == g_monitorCaptures.end() || !it->second.engine) return nullptr;
    return it->second.engine->srv.Get();
}

ID3D11ShaderResourceView* SourcePicture(const Source& s, LayerRules rules, ID3D11Device* device, float& aspect) {
    const FrameLoopSeams& seams = g_frameSeams;
    switch (s.type) {
        case SourceKindScreen:
            if (ValidMonitorIndex(s.monitor)) aspect = MonitorAspectOrDefault(s.monitor);
            return ScreenPicture(s, rules);
        case SourceKindCamera:
            return seams.camera ? seams.camera(s.device, device, &aspect) : nullptr;
        case SourceKindNetwork:
            return seams.network ? seams.network(s.address, device, &aspect) : nullptr;
        case SourceKindWindow: {
            if (!seams.window || !seams.findWindowByKey) return nullptr;
            HWND window = seams.findWindowByKey(s.address);
            return window ? seams.window(window, device, &aspect) : nullptr;
        }
        case SourceKindSpout:
            return seams.spout ? seams.spout(s.address, device, &aspect) : nullptr;
        case SourceKindNdi:
            return seams.ndi ? seams.ndi(s.address, device, &aspect) : nullptr;
        default:
            return nullptr;
    }
}

}  // namespace

int32_t ComposeLayer(std::vector<Source>& sources, LayerRules rules, LayerMeshBuffers& buffers) {
    if (!renderer || !renderer->device) return 0;
    ID3D11Device* device = renderer->device.Get();
    int32_t drawn = 0;
    if (buffers.sources.size() < sources.size()) buffers.sources.resize(sources.size());
    for (size_t k = 0; k < sources.size(); ++k) {
        Source& s = sources[k];
        float aspect = kDefaultAspect;
        ID3D11ShaderResourceView* picture = SourcePicture(s, rules, device, aspect);
        if (!picture) continue;
        RemapSourceMapPoints(s);
        if (SourceMapInUse(s)) {
            CachedMesh& mesh = buffers.sources[k];
            mesh.BeginKey();
            mesh.Add(s.mapPts);
            mesh.Add(SourceTransform{s.scaleX, s.scaleY, s.offX, s.offY, s.rot, aspect});
            if (mesh.Changed())
                mesh.built = BuildCurvedWarpMesh(s.mapPts, mesh.points, mesh.indices, false, false, s.scaleX,
                                                 s.scaleY, s.offX, s.offY, s.rot, aspect, nullptr);
            if (!mesh.built) continue;
            renderer->SetBlendParams(0, 0, 0, 0, 1, 0, 0);
            renderer->SetColorCorrection(1, 1, 1, 1, 1, false);
            renderer->DrawWarpMesh(picture, mesh.points, false, true);
        } else {
            renderer->DrawSourceInRect(picture, s.x, s.y, s.w, s.h, s.scaleX, s.scaleY, s.offX, s.offY, s.rot, aspect);
        }
        ++drawn;
    }
    return drawn;
}
