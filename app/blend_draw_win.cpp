// The blend group on the renderer: its picture composed once per turn, its
// virtual projectors drawn side by side on the blend-source channel's output,
// and the crosshairs of the edited point list there.
#include "app/blend_plan.h"
#include "app/frame_loop_win.h"
#include "render/blend_setup.h"
#include "render/renderer_win.h"

namespace {

// Reused between turns so that steady drawing allocates nothing.
struct BlendDrawBuffers {
    std::vector<WarpVert> groupMesh;
    std::vector<uint32_t> groupIndices;
    std::vector<WarpVert> points;
    std::vector<uint32_t> indices;
    BlendMeshWork work;
};
BlendDrawBuffers g_blend;

// The cell's mesh: the measured mesh re-positioned through the group, or the
// outline's curved mesh carried through the group warp.
bool BuildCellMesh(const BlendGroupContext& ctx, const BlendCellPlan& cell, bool measured, float sx, float sy,
                   float ox, float oy, float rot, float aspect) {
    const BlendViewport& vp = g_app.blendViewports[static_cast<size_t>(cell.index)];
    if (measured) {
        if (!BuildGridMesh(vp, g_blend.points, g_blend.indices, false, sx, sy, ox, oy, rot, aspect)) return false;
        BuildBlendMesh(ctx, vp, g_blend.points, cell.col, cell.row, vp.points, &g_blend.work);
        return true;
    }
    if (!BuildCurvedWarpMesh(cell.outline, g_blend.points, g_blend.indices, false, false, sx, sy, ox, oy, 0.0f, 1.0f,
                             nullptr))
        return false;
    BuildWarpMeshFromCorners(ctx, g_blend.points, cell.col, cell.row, vp.points);
    if (rot != 0.0f) RotateMeshTexCoords(g_blend.points, rot, aspect);
    return true;
}

}  // namespace

ID3D11ShaderResourceView* ComposeBlendGroupLayer(LayerMeshBuffers& buffers) {
    if (displayChangePause || !g_app.blendGroupEnabled || !BlendSourcesNeedComposite() || g_app.blendSources.empty() ||
        !renderer)
        return nullptr;
    const LayerSize size = MonitorSizeOrDefault(g_app.blendSourceMonitor);
    renderer->EnsureOffscreenTarget(kBlendLayerIndex, size.width, size.height);
    renderer->BeginOffscreenTarget(kBlendLayerIndex);
    ComposeLayer(g_app.blendSources, LayerRules::Blend, buffers);
    renderer->EndOffscreenTarget();
    return renderer->GetOffscreenTargetSRV(kBlendLayerIndex);
}

int32_t DrawBlendSurround(const Channel& output, int32_t target, ID3D11ShaderResourceView* picture,
                          bool compositeMade, bool gridOn, ID3D11ShaderResourceView* overlay) {
    if (!renderer) return 0;
    if (!picture && !gridOn) return 0;
    renderer->EndMaskedDraw(target);

    const bool colourTest = g_frameSeams.colourTestOn && g_frameSeams.colourTestOn();
    const BlendSurroundPlan plan = PlanBlendSurround(output, compositeMade, colourTest);
    if (plan.groupWarp)
        BuildCurvedWarpMesh(g_app.blendSetCorners, g_blend.groupMesh, g_blend.groupIndices, false, false, 1.0f, 1.0f,
                            0.0f, 0.0f, 0.0f, 1.0f, nullptr);
    BlendGroupContext ctx;
    ctx.groupWarp = plan.groupWarp;
    ctx.cols = plan.cols;
    ctx.rows = plan.rows;
    ctx.scale = kGroupWarpOverscan;
    ctx.groupMesh = &g_blend.groupMesh;

    ID3D11ShaderResourceView* pattern = nullptr;
    if (colourTest && g_frameSeams.testPattern) pattern = g_frameSeams.testPattern();
    ID3D11ShaderResourceView* cellPicture = pattern ? pattern : picture;
    const float rot = plan.group.rotDeg;
    ID3D11ShaderResourceView* grid = gridOn ? gridTexture.Get() : nullptr;

    int32_t drawn = 0;
    for (const BlendCellPlan& cell : plan.cells) {
        renderer->SetTargetSubViewport(target, cell.viewport.x, cell.viewport.y, cell.viewport.width,
                                       cell.viewport.height);
        const EdgeParams& e = cell.edges;
        renderer->SetBlendParams(e.left, e.right, e.top, e.bottom, e.gamma, e.skewLeft, e.skewRight);
        const ColourParams& c = cell.colour;
        renderer->SetColorCorrection(c.gainR, c.gainG, c.gainB, c.brightness, c.gamma, c.on);
        if (cellPicture) {
            if (cell.measuredMesh && !colourTest) {
                if (BuildCellMesh(ctx, cell, true, cell.sx, cell.sy, cell.ox, cell.oy, rot, plan.aspect))
                    renderer->DrawMesh(cellPicture, g_blend.points, g_blend.indices, false, true);
                if (overlay && BuildCellMesh(ctx, cell, true, cell.uScale, cell.vScale, cell.uOff, cell.vOff, 0.0f, 1.0f))
                    renderer->DrawMesh(overlay, g_blend.points, g_blend.indices, true, true);
            } else {
                if (BuildCellMesh(ctx, cell, false, cell.pa, cell.pb, cell.pe, cell.pf, rot, plan.aspect))
                    renderer->DrawMesh(cellPicture, g_blend.points, g_blend.indices, false, true);
                if (overlay && !colourTest &&
                    BuildCellMesh(ctx, cell, false, cell.uScale, cell.vScale, cell.uOff, cell.vOff, 0.0f, 1.0f))
                    renderer->DrawMesh(overlay, g_blend.points, g_blend.indices, true, true);
            }
        }
        if (grid) {
            const bool built =
                cell.measuredMesh
                    ? BuildCellMesh(ctx, cell, true, cell.uScale, cell.vScale, cell.uOff, cell.vOff, 0.0f, 1.0f)
                    : BuildCellMesh(ctx, cell, false, cell.uScale / plan.overscan, cell.vScale / plan.overscan,
                                    cell.uOff, cell.vOff, 0.0f, 1.0f);
            if (built) renderer->DrawMesh(grid, g_blend.points, g_blend.indices, true, true);
        }
        ++drawn;
    }
    renderer->SetTargetViewport(target);
    renderer->SetColorCorrection(1, 1, 1, 1, 1, false);
    return drawn;
}

void DrawBlendMarkers(const Channel& output, int32_t target) {
    if (!renderer) return;
    renderer->SetBlendParams(0, 0, 0, 0, 1, 0, 0);
    const Source* window = g_frameSeams.activeBlendWindow ? g_frameSeams.activeBlendWindow() : nullptr;
    for (const BlendMarker& m : PlanBlendMarkers(output, window)) {
        renderer->SetTargetSubViewport(target, m.viewport.x, m.viewport.y, m.viewport.width, m.viewport.height);
        renderer->DrawCrosshair(m.x, m.y, m.selected);
    }
    renderer->SetTargetViewport(target);
}
