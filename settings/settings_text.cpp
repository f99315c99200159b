#include "settings/settings_text.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "settings/log.h"
#include "settings/records.h"
#include "ui/language.h"

using nlohmann::json;

namespace {

// ---------------------------------------------------------------------------
// Reading. Every helper throws on a value of the wrong type or a lookup in a
// non-object; the caller's guard turns that into the end of the load.

struct LoadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

const json* Find(const json& obj, const char* key) {
    if (!obj.is_object()) throw LoadError("lookup in a non-object");
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

double NumberOf(const json& v) {
    if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
    if (v.is_number()) return v.get<double>();
    throw LoadError("not a number");
}

// A double as a 32-bit float; values beyond the float range saturate.
float ToFloat(double d) {
    if (d > FLT_MAX) return FLT_MAX;
    if (d < -FLT_MAX) return -FLT_MAX;
    return static_cast<float>(d);
}

int32_t IntegerOf(const json& v) {
    if (v.is_number_integer() && !v.is_number_unsigned()) {
        const int64_t i = v.get<int64_t>();
        if (i > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
        if (i < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
        return static_cast<int32_t>(i);
    }
    if (v.is_number_unsigned()) {
        const uint64_t u = v.get<uint64_t>();
        return u > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())
                   ? std::numeric_limits<int32_t>::max()
                   : static_cast<int32_t>(u);
    }
    const double d = std::trunc(NumberOf(v));
    if (!(d < 2147483647.0)) return std::numeric_limits<int32_t>::max();
    if (!(d > -2147483648.0)) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(d);
}

bool BoolOf(const json& v) {
    if (!v.is_boolean()) throw LoadError("not a boolean");
    return v.get<bool>();
}

std::string StringOf(const json& v) {
    if (!v.is_string()) throw LoadError("not a string");
    return v.get<std::string>();
}

float ReadFloat(const json& obj, const char* key, float absent) {
    const json* v = Find(obj, key);
    return v ? ToFloat(NumberOf(*v)) : absent;
}

int32_t ReadInt(const json& obj, const char* key, int32_t absent) {
    const json* v = Find(obj, key);
    return v ? IntegerOf(*v) : absent;
}

bool ReadBool(const json& obj, const char* key, bool absent) {
    const json* v = Find(obj, key);
    return v ? BoolOf(*v) : absent;
}

std::string ReadString(const json& obj, const char* key, const char* absent) {
    const json* v = Find(obj, key);
    return v ? StringOf(*v) : std::string(absent);
}

MapPoint ReadPoint(const json& obj) {
    MapPoint p;
    p.x = ReadFloat(obj, "x", 0.0f);
    p.y = ReadFloat(obj, "y", 0.0f);
    p.u = ReadFloat(obj, "u", 0.0f);
    p.v = ReadFloat(obj, "v", 0.0f);
    p.c = ReadFloat(obj, "c", 0.0f);
    return p;
}

void ReadPoints(const json& arr, std::vector<MapPoint>& out) {
    out.clear();
    for (const json& e : arr) out.push_back(ReadPoint(e));
}

// Points stored as flat numbers: x, y, u, v and, with a stride of 5, c.
// Only complete groups are read.
void ReadFlatPoints(const json& arr, size_t stride, std::vector<MapPoint>& out) {
    const size_t groups = arr.size() / stride;
    for (size_t g = 0; g < groups; ++g) {
        MapPoint p;
        p.x = ToFloat(NumberOf(arr[g * stride + 0]));
        p.y = ToFloat(NumberOf(arr[g * stride + 1]));
        p.u = ToFloat(NumberOf(arr[g * stride + 2]));
        p.v = ToFloat(NumberOf(arr[g * stride + 3]));
        if (stride > 4) p.c = ToFloat(NumberOf(arr[g * stride + 4]));
        out.push_back(p);
    }
}

// The array under key, or null when the key is absent or not an array.
const json* FindArray(const json& obj, const char* key) {
    const json* v = Find(obj, key);
    return v && v->is_array() ? v : nullptr;
}

Source ReadSource(const json& obj) {
    Source s;
    s.type = ReadInt(obj, "type", 0);
    s.name = ReadString(obj, "name", "Fonte");
    s.x = ReadFloat(obj, "x", 0.0f);
    s.y = ReadFloat(obj, "y", 0.0f);
    s.w = ReadFloat(obj, "w", 1.0f);
    s.h = ReadFloat(obj, "h", 1.0f);
    s.scaleX = ReadFloat(obj, "scaleX", 1.0f);
    s.scaleY = ReadFloat(obj, "scaleY", 1.0f);
    s.offX = ReadFloat(obj, "offX", 0.0f);
    s.offY = ReadFloat(obj, "offY", 0.0f);
    s.rot = ReadFloat(obj, "rot", 0.0f);
    s.monitor = ReadInt(obj, "monitor", 0);
    s.device = ReadInt(obj, "device", 0);
    s.address = ReadString(obj, "address", "");
    s.mapOn = ReadBool(obj, "mapOn", false);
    if (const json* pts = FindArray(obj, "mapPts")) ReadFlatPoints(*pts, 5, s.mapPts);
    const json* ref = FindArray(obj, "mapRef");
    if (ref && ref->size() >= 4) {
        for (size_t i = 0; i < 4; ++i) s.mapRef[i] = ToFloat(NumberOf((*ref)[i]));
    } else {
        s.mapRef = {s.x, s.y, s.w, s.h};
    }
    if (s.mapPts.size() < 4) s.mapOn = false;
    return s;
}

void ReadSources(const json* arr, std::vector<Source>& out) {
    out.clear();
    if (!arr) return;
    for (const json& e : *arr) out.push_back(ReadSource(e));
}

// Corners of a channel or of the old top level: replaced when present, and a
// list under four points becomes the default quad in any case.
void ReadCorners(const json& obj, std::vector<MapPoint>& corners) {
    if (const json* arr = FindArray(obj, "corners")) ReadPoints(*arr, corners);
    if (corners.size() < 4) corners = DefaultQuad();
}

void ReadChannelFields(const json& obj, Channel& ch) {
    ch.captureMonitor = ReadInt(obj, "captureMonitor", 0);
    ch.outputMonitor = ReadInt(obj, "outputMonitor", 1);
    ch.showGrid = ReadBool(obj, "showGrid", false);
    ch.maskMode = ReadBool(obj, "maskMode", false);
    ch.maskOnMapping = ReadBool(obj, "maskOnMapping", false);
    ch.maskCustomized = ReadBool(obj, "maskCustomized", false);
    ch.active = ReadBool(obj, "active", true);
    ch.allowPrimaryOutput = ReadBool(obj, "allowPrimaryOutput", false);
    ch.srcScaleX = ReadFloat(obj, "srcScaleX", 1.0f);
    ch.srcScaleY = ReadFloat(obj, "srcScaleY", 1.0f);
    ch.srcOffsetX = ReadFloat(obj, "srcOffsetX", 0.0f);
    ch.srcOffsetY = ReadFloat(obj, "srcOffsetY", 0.0f);
    ch.srcRotationDeg = ReadFloat(obj, "srcRotationDeg", 0.0f);
    ReadSources(FindArray(obj, "sources"), ch.sources);
    ch.blendEnabled = ReadBool(obj, "blendEnabled", false);
    ch.blendMember = ReadBool(obj, "blendMember", false);
    ch.blendCellX = ReadInt(obj, "blendCellX", -1);
    ch.blendCellY = ReadInt(obj, "blendCellY", -1);
    ch.blendLeft = ReadFloat(obj, "blendLeft", 0.0f);
    ch.blendRight = ReadFloat(obj, "blendRight", 0.0f);
    ch.blendTop = ReadFloat(obj, "blendTop", 0.0f);
    ch.blendBottom = ReadFloat(obj, "blendBottom", 0.0f);
    ch.blendGamma = ReadFloat(obj, "blendGamma", 2.2f);
    ch.colGainR = ReadFloat(obj, "colGainR", 1.0f);
    ch.colGainG = ReadFloat(obj, "colGainG", 1.0f);
    ch.colGainB = ReadFloat(obj, "colGainB", 1.0f);
    ch.colBrightness = ReadFloat(obj, "colBrightness", 1.0f);
    ch.colGamma = ReadFloat(obj, "colGamma", 1.0f);
    ch.colCorrEnabled = ReadBool(obj, "colCorrEnabled", false);
    EnsureDefaultChannelSource(ch);
    ReadCorners(obj, ch.corners);
    if (const json* arr = FindArray(obj, "maskCorners")) {
        ReadPoints(*arr, ch.maskCorners);
        if (!ch.maskCorners.empty() && ch.maskCorners.size() < 4) ch.maskCorners.clear();
    }
    if (ch.maskCorners.empty()) ch.maskCorners = ch.corners;
}

// Entries i of an array that belong to existing viewports.
template <typename Fn>
void ForViewportEntries(const json& doc, const char* key, Fn fn) {
    const json* arr = FindArray(doc, key);
    if (!arr) return;
    const size_t n = std::min(arr->size(), g_app.blendViewports.size());
    for (size_t i = 0; i < n; ++i) fn((*arr)[i], g_app.blendViewports[i]);
}

// The two numbers of a pair entry, or false when the entry is no such pair.
bool ReadPair(const json& e, float& a, float& b) {
    if (!e.is_array() || e.size() < 2) return false;
    a = ToFloat(NumberOf(e[0]));
    b = ToFloat(NumberOf(e[1]));
    return true;
}

void ReadMesh(const json& e, BlendViewport& vp, size_t index) {
    const json* pts = e.is_object() ? FindArray(e, "pts") : nullptr;
    if (pts) {
        const int64_t cols = ReadInt(e, "cols", 0);
        const int64_t rows = ReadInt(e, "rows", 0);
        // Each side is below 2^31, so the product cannot overflow.
        const int64_t count = cols * rows;
        if (cols >= 2 && rows >= 2 && count > static_cast<int64_t>(kMaxMeshPoints)) {
            Log("WARNING", "Malha do viewport " + std::to_string(index) + " ignorada: " + std::to_string(cols) +
                               " x " + std::to_string(rows) + " pontos passa do limite de " +
                               std::to_string(kMaxMeshPoints));
        } else if (cols >= 2 && rows >= 2 && static_cast<int64_t>(pts->size()) >= count * 4) {
            vp.cols = static_cast<int32_t>(cols);
            vp.rows = static_cast<int32_t>(rows);
            vp.mesh.clear();
            vp.mesh.reserve(static_cast<size_t>(count));
            ReadFlatPoints(*pts, 4, vp.mesh);
            return;
        }
    }
    vp.cols = 0;
    vp.rows = 0;
    vp.mesh.clear();
}

void ReadDocument(const json& doc, SettingsLoadOutcome& outcome) {
    AppState& a = g_app;
    if (const json* v = Find(doc, "adapterIdx")) a.adapterIdx = IntegerOf(*v);
    if (const json* v = Find(doc, "startWithWindows")) a.startWithWindows = BoolOf(*v);
    a.usabilityMode = ReadBool(doc, "usabilityMode", false);
    a.antiFlicker = false;
    if (const json* v = Find(doc, "language")) SetLanguage(IntegerOf(*v));
    a.blendGroupEnabled = ReadBool(doc, "blendGroupEnabled", false);
    a.blendShowGrid = ReadBool(doc, "blendShowGrid", false);
    simProjector = ReadBool(doc, "simProjector", false);
    if (const json* arr = FindArray(doc, "groupCorners")) {
        ReadPoints(*arr, a.groupCorners);
        if (a.groupCorners.size() < 4) a.groupCorners = DefaultQuad();
    }
    a.calibInvalidada = ReadBool(doc, "calibInvalidada", false);
    a.blendSourceMonitor = ReadInt(doc, "blendSourceMonitor", 0);
    a.blendCols = std::min(ReadInt(doc, "blendCols", 2), kMaxBlendCols);
    a.blendRows = std::min(ReadInt(doc, "blendRows", 1), kMaxBlendRows);
    a.blendOverlap = ReadFloat(doc, "blendOverlap", 0.15f);
    a.blendReverseX = ReadBool(doc, "blendReverseX", false);
    a.blendFeatherScale = ReadFloat(doc, "blendFeatherScale", 1.0f);

    a.blendViewports.clear();
    if (const json* arr = FindArray(doc, "blendViewports")) {
        for (const json& e : *arr) {
            BlendViewport vp;
            if (e.is_array()) ReadPoints(e, vp.points);
            a.blendViewports.push_back(std::move(vp));
        }
    }
    ForViewportEntries(doc, "blendVpMesh", [](const json& e, BlendViewport& vp) {
        ReadMesh(e, vp, static_cast<size_t>(&vp - g_app.blendViewports.data()));
    });
    ForViewportEntries(doc, "blendVpSlice", [](const json& e, BlendViewport& vp) {
        float s = 0, t = 0;
        if (ReadPair(e, s, t) && t > s && s >= -0.001f && t <= 1.001f) {
            vp.sliceStart = s;
            vp.sliceEnd = t;
        }
    });
    ForViewportEntries(doc, "blendVpFeather", [](const json& e, BlendViewport& vp) {
        float l = 0, r = 0;
        if (!ReadPair(e, l, r)) return;
        if (l >= 0.0f && l < 0.95f) vp.featherLeft = l;
        if (r >= 0.0f && r < 0.95f) vp.featherRight = r;
    });
    ForViewportEntries(doc, "blendVpSkew", [](const json& e, BlendViewport& vp) {
        float l = 0, r = 0;
        if (!ReadPair(e, l, r)) return;
        if (l > -0.51f && l < 0.51f) vp.skew[0] = l;
        if (r > -0.51f && r < 0.51f) vp.skew[1] = r;
    });

    a.blendAvancado = ReadBool(doc, "blendAvancado", false);
    a.blendVpColors.clear();
    if (const json* arr = FindArray(doc, "blendVpColors")) {
        for (const json& e : *arr) {
            BlendVpColor c;
            c.r = ReadFloat(e, "r", 1.0f);
            c.g = ReadFloat(e, "g", 1.0f);
            c.b = ReadFloat(e, "b", 1.0f);
            c.br = ReadFloat(e, "br", 1.0f);
            c.gm = ReadFloat(e, "gm", 1.0f);
            c.on = ReadBool(e, "on", false);
            c.tp = ReadFloat(e, "tp", 0.0f);
            c.tn = ReadFloat(e, "tn", 0.0f);
            a.blendVpColors.push_back(c);
        }
    }
    a.blendVpUnion.clear();
    if (const json* arr = FindArray(doc, "blendVpUnion")) {
        for (const json& e : *arr) {
            BlendVpUnion u;
            u.l = ReadFloat(e, "l", 1.0f);
            u.r = ReadFloat(e, "r", 1.0f);
            u.t = ReadFloat(e, "t", 1.0f);
            u.b = ReadFloat(e, "b", 1.0f);
            u.gm = ReadFloat(e, "gm", 0.0f);
            a.blendVpUnion.push_back(u);
        }
    }
    a.blendSetCorners.clear();
    if (const json* arr = FindArray(doc, "blendSetCorners")) ReadPoints(*arr, a.blendSetCorners);
    ReadSources(FindArray(doc, "blendSources"), a.blendSources);

    if (const json* arr = FindArray(doc, "channels")) {
        for (const json& e : *arr) {
            Channel ch = NewChannel();
            ReadChannelFields(e, ch);
            a.channels.push_back(std::move(ch));
        }
        Log("INFO", "config.json carregado: " + std::to_string(a.channels.size()) + " canal(is)");
        outcome = SettingsLoadOutcome::Loaded;
        return;
    }

    // The old single-channel form.
    Channel ch = NewChannel();
    ch.captureMonitor = ReadInt(doc, "captureMonitor", 0);
    ch.outputMonitor = ReadInt(doc, "outputMonitor", 1);
    ch.maskMode = ReadBool(doc, "maskMode", false);
    ch.showGrid = ReadBool(doc, "showGrid", false);
    if (ReadBool(doc, "captureDisabled", false)) ch.captureMonitor = -1;
    if (ReadBool(doc, "outputDisabled", false)) ch.outputMonitor = -1;
    ReadCorners(doc, ch.corners);
    a.channels.push_back(std::move(ch));
    Log("INFO", "config.json antigo migrado para formato multi-canal");
    outcome = SettingsLoadOutcome::Migrated;
}

// ---------------------------------------------------------------------------
// Writing. A float that is not finite is written as its field's default, so
// that the file always reads back (the loader rejects null).

json Num(float v, float fallback) {
    return static_cast<double>(std::isfinite(v) ? v : fallback);
}

json PointJson(const MapPoint& p) {
    return json{{"c", Num(p.c, 0.0f)}, {"u", Num(p.u, 0.0f)}, {"v", Num(p.v, 0.0f)},
                {"x", Num(p.x, 0.0f)}, {"y", Num(p.y, 0.0f)}};
}

json PointsJson(const std::vector<MapPoint>& pts) {
    json arr = json::array();
    for (const MapPoint& p : pts) arr.push_back(PointJson(p));
    return arr;
}

json FlatPointsJson(const std::vector<MapPoint>& pts, bool withCurve) {
    json arr = json::array();
    for (const MapPoint& p : pts) {
        arr.push_back(Num(p.x, 0.0f));
        arr.push_back(Num(p.y, 0.0f));
        arr.push_back(Num(p.u, 0.0f));
        arr.push_back(Num(p.v, 0.0f));
        if (withCurve) arr.push_back(Num(p.c, 0.0f));
    }
    return arr;
}

json SourceJson(const Source& s) {
    json o = json::object();
    o["type"] = s.type;
    o["name"] = s.name;
    o["x"] = Num(s.x, 0.0f);
    o["y"] = Num(s.y, 0.0f);
    o["w"] = Num(s.w, 1.0f);
    o["h"] = Num(s.h, 1.0f);
    o["scaleX"] = Num(s.scaleX, 1.0f);
    o["scaleY"] = Num(s.scaleY, 1.0f);
    o["offX"] = Num(s.offX, 0.0f);
    o["offY"] = Num(s.offY, 0.0f);
    o["rot"] = Num(s.rot, 0.0f);
    o["monitor"] = s.monitor;
    o["device"] = s.device;
    o["address"] = s.address;
    if (s.mapOn || !s.mapPts.empty()) {
        o["mapOn"] = s.mapOn;
        o["mapPts"] = FlatPointsJson(s.mapPts, true);
        const float refDefault[4] = {0.0f, 0.0f, -1.0f, -1.0f};
        json ref = json::array();
        for (size_t i = 0; i < 4; ++i) ref.push_back(Num(s.mapRef[i], refDefault[i]));
        o["mapRef"] = std::move(ref);
    }
    return o;
}

json SourcesJson(const std::vector<Source>& list) {
    json arr = json::array();
    for (const Source& s : list) arr.push_back(SourceJson(s));
    return arr;
}

json ChannelJson(const Channel& ch) {
    json o = json::object();
    o["captureMonitor"] = ch.captureMonitor;
    o["outputMonitor"] = ch.outputMonitor;
    o["showGrid"] = ch.showGrid;
    o["maskMode"] = ch.maskMode;
    o["maskOnMapping"] = ch.maskOnMapping;
    o["maskCustomized"] = ch.maskCustomized;
    o["active"] = ch.active;
    o["allowPrimaryOutput"] = ch.allowPrimaryOutput;
    o["srcScaleX"] = Num(ch.srcScaleX, 1.0f);
    o["srcScaleY"] = Num(ch.srcScaleY, 1.0f);
    o["srcOffsetX"] = Num(ch.srcOffsetX, 0.0f);
    o["srcOffsetY"] = Num(ch.srcOffsetY, 0.0f);
    o["srcRotationDeg"] = Num(ch.srcRotationDeg, 0.0f);
    o["sources"] = SourcesJson(ch.sources);
    o["blendEnabled"] = ch.blendEnabled;
    o["blendMember"] = ch.blendMember;
    o["blendCellX"] = ch.blendCellX;
    o["blendCellY"] = ch.blendCellY;
    o["blendLeft"] = Num(ch.blendLeft, 0.0f);
    o["blendRight"] = Num(ch.blendRight, 0.0f);
    o["blendTop"] = Num(ch.blendTop, 0.0f);
    o["blendBottom"] = Num(ch.blendBottom, 0.0f);
    o["blendGamma"] = Num(ch.blendGamma, 2.2f);
    o["colGainR"] = Num(ch.colGainR, 1.0f);
    o["colGainG"] = Num(ch.colGainG, 1.0f);
    o["colGainB"] = Num(ch.colGainB, 1.0f);
    o["colBrightness"] = Num(ch.colBrightness, 1.0f);
    o["colGamma"] = Num(ch.colGamma, 1.0f);
    o["colCorrEnabled"] = ch.colCorrEnabled;
    o["corners"] = PointsJson(ch.corners);
    o["maskCorners"] = PointsJson(ch.maskCorners);
    return o;
}

json BuildDocument() {
    const AppState& a = g_app;
    json doc = json::object();
    doc["adapterIdx"] = a.adapterIdx;
    doc["startWithWindows"] = a.startWithWindows;
    doc["usabilityMode"] = a.usabilityMode;
    doc["antiFlicker"] = a.antiFlicker;
    doc["language"] = GetLanguage();
    doc["blendGroupEnabled"] = a.blendGroupEnabled;
    doc["blendShowGrid"] = a.blendShowGrid;
    doc["simProjector"] = simProjector;
    doc["groupCorners"] = PointsJson(a.groupCorners);
    doc["calibInvalidada"] = a.calibInvalidada;
    doc["blendSourceMonitor"] = a.blendSourceMonitor;
    doc["blendCols"] = a.blendCols;
    doc["blendRows"] = a.blendRows;
    doc["blendOverlap"] = Num(a.blendOverlap, 0.15f);
    doc["blendReverseX"] = a.blendReverseX;
    doc["blendFeatherScale"] = Num(a.blendFeatherScale, 1.0f);

    json viewports = json::array(), meshes = json::array(), slices = json::array(),
         feathers = json::array(), skews = json::array();
    for (const BlendViewport& vp : a.blendViewports) {
        viewports.push_back(PointsJson(vp.points));
        if (vp.HasUsableMesh()) {
            meshes.push_back(json{{"cols", vp.cols}, {"rows", vp.rows}, {"pts", FlatPointsJson(vp.mesh, false)}});
        } else {
            meshes.push_back(json::object());
        }
        slices.push_back(json::array({Num(vp.sliceStart, -1.0f), Num(vp.sliceEnd, -1.0f)}));
        feathers.push_back(json::array({Num(vp.featherLeft, -1.0f), Num(vp.featherRight, -1.0f)}));
        skews.push_back(json::array({Num(vp.skew[0], 0.0f), Num(vp.skew[1], 0.0f)}));
    }
    doc["blendViewports"] = std::move(viewports);
    doc["blendVpMesh"] = std::move(meshes);
    doc["blendVpSlice"] = std::move(slices);
    doc["blendVpFeather"] = std::move(feathers);
    doc["blendVpSkew"] = std::move(skews);
    doc["blendAvancado"] = a.blendAvancado;

    json colors = json::array();
    for (const BlendVpColor& c : a.blendVpColors) {
        colors.push_back(json{{"r", Num(c.r, 1.0f)}, {"g", Num(c.g, 1.0f)}, {"b", Num(c.b, 1.0f)},
                              {"br", Num(c.br, 1.0f)}, {"gm", Num(c.gm, 1.0f)}, {"on", c.on},
                              {"tp", Num(c.tp, 0.0f)}, {"tn", Num(c.tn, 0.0f)}});
    }
    doc["blendVpColors"] = std::move(colors);
    json unions = json::array();
    for (const BlendVpUnion& u : a.blendVpUnion) {
        unions.push_back(json{{"l", Num(u.l, 1.0f)}, {"r", Num(u.r, 1.0f)}, {"t", Num(u.t, 1.0f)},
                              {"b", Num(u.b, 1.0f)}, {"gm", Num(u.gm, 0.0f)}});
    }
    doc["blendVpUnion"] = std::move(unions);
    doc["blendSetCorners"] = PointsJson(a.blendSetCorners);
    doc["blendSources"] = SourcesJson(a.blendSources);

    json channels = json::array();
    for (const Channel& ch : a.channels) channels.push_back(ChannelJson(ch));
    doc["channels"] = std::move(channels);
    return doc;
}

}  // namespace

namespace {

SettingsLoadOutcome LoadFailed() {
    Log("ERROR", "Falha ao carregar config.json");
    return SettingsLoadOutcome::Failed;
}

}  // namespace

SettingsLoadOutcome ApplySettingsText(std::string_view text) {
    json doc;
    try {
        // One value from the start; whatever follows it is ignored.
        std::istringstream in{std::string(text)};
        in >> doc;
    } catch (const std::exception&) {
        MarkPointListsRestructured();
        return LoadFailed();
    }
    return ApplySettingsDocument(doc);
}

SettingsLoadOutcome ApplySettingsDocument(const json& doc) {
    SettingsLoadOutcome outcome = SettingsLoadOutcome::Failed;
    MarkPointListsRestructured();
    try {
        ReadDocument(doc, outcome);
    } catch (const std::exception&) {
        return LoadFailed();
    }
    return outcome;
}

bool BuildSettingsText(std::string& out) {
    std::string text;
    try {
        text = BuildDocument().dump(4, ' ', false, json::error_handler_t::replace);
    } catch (const std::exception&) {
        return false;
    }
    out.clear();
    out.reserve(text.size() + text.size() / 16);
    for (char ch : text) {
        if (ch == '\n') out += '\r';
        out += ch;
    }
    return true;
}

uint64_t ConfigStampFromAttributes(uint64_t lastWriteFileTime, uint64_t fileSize) {
    const uint64_t low = static_cast<uint32_t>(fileSize);
    return lastWriteFileTime ^ (low * 2u);
}

ConfigSaveHold g_configSaveHold;

bool HoldBackConfigSave() {
    if (!g_configSaveHold.holding) return false;
    g_configSaveHold.heldBack = true;
    return true;
}
