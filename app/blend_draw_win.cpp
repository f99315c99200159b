// The blend group on the renderer: its picture composed once per turn, its
// virtual projectors drawn side by side on the blend-source channel's output,
// and the crosshairs of the edited point list there.
#include "app/blend_plan.h"
#include "app/frame_loop_win.h"
#include "render/blend_setup.h"
#include "render/renderer_win.h"

namespace {

// Kept between turns: the group mesh and every cell's meshes are built again
// only when what they are built from changes.
struct BlendDrawBuffers {
    CachedMesh group;
    // Per cell: its picture, the sibling overlay and the grid.
    struct CellMeshes {
        CachedMesh picture, overlay, grid;
    };
    std::vector<CellMeshes> cells;
    BlendMeshWork work;
};
BlendDrawBuffers g_blend;

// The cell's mesh: the measured mesh re-positioned through the group, or the
// outline's curved mesh carried through the group warp. Null when it cannot be built.
const CachedMesh* CellMesh(CachedMesh& mesh, const BlendGroupContext& ctx, const BlendCellPlan& cell, bool measured,
                           float sx, float sy, float ox, float oy, float rot, float aspect) {
    const BlendViewport& vp = g_app.blendViewports[static_cast<size_t>(cell.index)];
    mesh.BeginKey();
    mesh.Add(measured);
    mesh.Add(SourceTransform{sx, sy, ox, oy, rot, aspect});
    mesh.Add(cell.col);
    mesh.Add(cell.row);
    mesh.Add(ctx.groupWarp);
    mesh.Add(ctx.cols);
    mesh.Add(ctx.rows);
    mesh.Add(ctx.scale);
    mesh.Add(ctx.groupWarp ? g_blend.group.generation : 0);
    mesh.Add(vp.points);
    if (measured) {
        mesh.Add(vp.cols);
        mesh.Add(vp.rows);
        mesh.Add(vp.mesh);
    } else {
        mesh.Add(cell.outline);
    }
    if (!mesh.Changed()) return mesh.built ? &mesh : nullptr;
    if (measured) {
        mesh.built = BuildGridMesh(vp, mesh.points, mesh.indices, false, sx, sy, ox, oy, rot, aspect);
        if (mesh.built) BuildBlendMesh(ctx, vp, mesh.points, cell.col, cell.row, vp.points, &g_blend.work);
    } else {
        mesh.built = BuildCurvedWarpMesh(cell.outline, mesh.points, mesh.indices, false, false, sx, sy, ox, oy, 0.0f,
                                         1.0f, nullptr);
        if (mesh.built) {
            BuildWarpMeshFromCorners(ctx, mesh.points, cell.col, cell.row, vp.points);
            if (rot != 0.0f) RotateMeshTexCoords(mesh.points, rot, aspect);
        }
    }
    return mesh.built ? &mesh : nullptr;
}

void DrawCellMesh(ID3D11ShaderResourceView* texture, const CachedMesh* mesh, bool measured, bool alphaBlend) {
    if (!mesh) return;
    if (measured)
        renderer->DrawMesh(texture, mesh->points, mesh->indices, alphaBlend, true);
    else
        renderer->DrawWarpMesh(texture, mesh->points, alphaBlend, true);
}

}  // namespace

ID3D11ShaderResourceView* ComposeBlendGroupLayer(LayerMeshBuffers& buffers, bool* layerMissing) {
    if (layerMissing) *layerMissing = false;
    if (displayChangePause || !g_app.blendGroupEnabled || !BlendSourcesNeedComposite() || g_app.blendSources.empty() ||
        !renderer)
        return nullptr;
    const LayerSize size = MonitorSizeOrDefault(g_app.blendSourceMonitor);
    renderer->EnsureOffscreenTarget(kBlendLayerIndex, size.width, size.height);
    // Without its layer the sources would land on whatever target is bound.
    if (!renderer->GetOffscreenTargetSRV(kBlendLayerIndex)) {
        if (layerMissing) *layerMissing = true;
        return nullptr;
    }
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
    if (plan.groupWarp) {
        CachedMesh& group = g_blend.group;
        group.BeginKey();
        group.Add(g_app.blendSetCorners);
        if (group.Changed())
            group.built = BuildCurvedWarpMesh(g_app.blendSetCorners, group.points, group.indices, false, false, 1.0f,
                                              1.0f, 0.0f, 0.0f, 0.0f, 1.0f, nullptr);
    }
    BlendGroupContext ctx;
    ctx.groupWarp = plan.groupWarp;
    ctx.cols = plan.cols;
    ctx.rows = plan.rows;
    ctx.scale = kGroupWarpOverscan;
    ctx.groupMesh = &g_blend.group.points;
    if (g_blend.cells.size() < plan.cells.size()) g_blend.cells.resize(plan.cells.size());

    ID3D11ShaderResourceView* pattern = nullptr;
    if (colourTest && g_frameSeams.testPattern) pattern = g_frameSeams.testPattern();
    ID3D11ShaderResourceView* cellPicture = pattern ? pattern : picture;
    const float rot = plan.group.rotDeg;
    ID3D11ShaderResourceView* grid = gridOn ? gridTexture.Get() : nullptr;

    int32_t drawn = 0;
    for (size_t k = 0; k < plan.cells.size(); ++k) {
        const BlendCellPlan& cell = plan.cells[k];
        BlendDrawBuffers::CellMeshes& meshes = g_blend.cells[k];
        renderer->SetTargetSubViewport(target, cell.viewport.x, cell.viewport.y, cell.viewport.width,
                                       cell.viewport.height);
        const EdgeParams& e = cell.edges;
        renderer->SetBlendParams(e.left, e.right, e.top, e.bottom, e.gamma, e.skewLeft, e.skewRight);
        const ColourParams& c = cell.colour;
        renderer->SetColorCorrection(c.gainR, c.gainG, c.gainB, c.brightness, c.gamma, c.on);
        if (cellPicture) {
            const bool measured = cell.measuredMesh && !colourTest;
            if (measured)
                DrawCellMesh(cellPicture,
                             CellMesh(meshes.picture, ctx, cell, true, cell.sx, cell.sy, cell.ox, cell.oy, rot,
                                      plan.aspect),
                             true, false);
            else
                DrawCellMesh(cellPicture,
                             CellMesh(meshes.picture, ctx, cell, false, cell.pa, cell.pb, cell.pe, cell.pf, rot,
                                      plan.aspect),
                             false, false);
            if (overlay && !colourTest)
                DrawCellMesh(overlay,
                             CellMesh(meshes.overlay, ctx, cell, measured, cell.uScale, cell.vScale, cell.uOff,
                                      cell.vOff, 0.0f, 1.0f),
                             measured, true);
        }
        if (grid) {
            const bool measured = cell.measuredMesh;
            const float overscan = measured ? 1.0f : plan.overscan;
            DrawCellMesh(grid,
                         CellMesh(meshes.grid, ctx, cell, measured, cell.uScale / overscan, cell.vScale / overscan, cell.uOff,
                                  cell.vOff, 0.0f, 1.0f),
                         measured, true);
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
