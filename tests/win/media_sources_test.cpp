// Cameras and network streams through Wine's Media Foundation with real
// clips: made by ffmpeg and served from 127.0.0.1 by python's http.server
// (tests/win/media_clips.sh, started by ctest as this test's fixture). The
// clips are opened by file address and over http, decoded on the workers and
// uploaded by the getters; their colours are read back from the textures.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <mfapi.h>
#include <mferror.h>

#include "app/frame_loop_win.h"
#include "capture/camera_mf_win.h"
#include "capture/media_reader_win.h"
#include "capture/stream_mf_win.h"
#include "render_test_support.h"
#include "settings/paths.h"

// The shell's globals, which the program's entry point defines.
bool running = true;
bool resetRequested = false;
HANDLE instanceMutex = nullptr;
HWND mainWindow = nullptr;

namespace {

struct Rgb {
    int r, g, b;
};

std::string ClipDir() {
    wchar_t full[MAX_PATH] = {};
    GetFullPathNameW(L"media_clips", MAX_PATH, full, nullptr);
    std::string dir = WideToUtf8(full);
    for (char& c : dir)
        if (c == '\\') c = '/';
    return dir;
}

std::string ServerPort() {
    std::ifstream in("media_clips/port");
    std::string port;
    in >> port;
    return port;
}

std::string FileAddress(const std::string& name) { return "file://" + ClipDir() + "/" + name; }
std::string HttpAddress(const std::string& name) { return "http://127.0.0.1:" + ServerPort() + "/" + name; }

struct Seen {
    ID3D11ShaderResourceView* view = nullptr;
    float aspect = 0;
    uint32_t width = 0, height = 0;
    Rgb top{}, bottom{};
    int alpha = 0;
    double callMs = 0;  // how long the getter itself took
};

bool Near(const Rgb& a, const Rgb& b, int tolerance = 12) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

double NowMs() {
    LARGE_INTEGER f, t;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) * 1000.0 / static_cast<double>(f.QuadPart);
}

class MediaSources : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(ServerPort().empty()) << "media_clips/port missing: run through ctest (fixture media_clips)";
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        setup.Start(64, 64);
        ASSERT_EQ(setup.initResult, S_OK);
    }
    void TearDown() override {
        renderer = nullptr;
        g_frameSeams = FrameLoopSeams{};
        setup.Stop();
        CoUninitialize();
    }
    ID3D11Device* Device() { return setup.renderer->device.Get(); }

    // One turn's call as the frame loop makes it, and the texture's colours a
    // quarter from the top and a quarter from the bottom.
    Seen Poll(const std::function<ID3D11ShaderResourceView*(float*)>& getter) {
        Seen s;
        s.aspect = 16.0f / 9.0f;
        const double start = NowMs();
        s.view = getter(&s.aspect);
        s.callMs = NowMs() - start;
        if (s.view) {
            const rt::Image img = rt::ReadTexture(*setup.renderer, rt::TextureOf(s.view).Get());
            s.width = img.width;
            s.height = img.height;
            if (img.width) {
                const uint8_t* t = img.At(img.width / 2, img.height / 4);
                const uint8_t* b = img.At(img.width / 2, img.height * 3 / 4);
                s.top = Rgb{t[0], t[1], t[2]};
                s.bottom = Rgb{b[0], b[1], b[2]};
                s.alpha = t[3];
            }
        }
        return s;
    }
    Seen PollStream(const std::string& url) {
        return Poll([&](float* aspect) { return GetNetworkTexture(url, Device(), aspect); });
    }
    // Polls every 20 ms (a frame loop's pace) until `done` or `ms` passed; the
    // slowest getter call is kept in *slowest.
    Seen PollStreamUntil(const std::string& url, const std::function<bool(const Seen&)>& done, DWORD ms,
                         double* slowest = nullptr) {
        const ULONGLONG end = GetTickCount64() + ms;
        Seen s;
        do {
            s = PollStream(url);
            if (slowest && s.callMs > *slowest) *slowest = s.callMs;
            if (done(s)) return s;
            Sleep(20);
        } while (GetTickCount64() < end);
        return s;
    }

    rt::RenderSetup setup;
};

TEST_F(MediaSources, ClipsAreProjectedInTheirColourByFileAddressAndOverHttp) {
    const Rgb cyan{0x1E, 0xA0, 0xDC}, red{0xC8, 0x32, 0x14}, blue{0x1E, 0x50, 0xDC};
    struct Case {
        const char* what;
        std::string url;
        uint32_t width, height;
        Rgb top, bottom;
        int tolerance;
    } cases[] = {
        // Full-range JPEG colours come back through another matrix: a wider margin.
        {"MJPEG AVI, file://C:/ form", FileAddress("solid.avi"), 320, 240, cyan, cyan, 20},
        // The halves tell rows read upside down from rows read the right way.
        {"H.264 MP4, file:///C:/ form", "file:///" + ClipDir() + "/halves.mp4", 320, 240, red, blue, 12},
        {"MJPEG AVI over http", HttpAddress("solid.avi"), 320, 240, cyan, cyan, 20},
        {"H.264 MP4 over http", HttpAddress("halves.mp4"), 320, 240, red, blue, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(GetNetworkStreamState(c.url), 0);
        // The first call starts the worker and draws nothing.
        EXPECT_EQ(PollStream(c.url).view, nullptr);
        EXPECT_NE(GetNetworkStreamState(c.url), 0);
        double slowest = 0;
        const Seen s = PollStreamUntil(
            c.url,
            [&](const Seen& x) { return x.view && Near(x.top, c.top, c.tolerance) && Near(x.bottom, c.bottom, c.tolerance); },
            15000, &slowest);
        ASSERT_TRUE(s.view) << "state " << GetNetworkStreamState(c.url);
        EXPECT_EQ(s.width, c.width);
        EXPECT_EQ(s.height, c.height);
        EXPECT_TRUE(Near(s.top, c.top, c.tolerance)) << s.top.r << "," << s.top.g << "," << s.top.b;
        EXPECT_TRUE(Near(s.bottom, c.bottom, c.tolerance)) << s.bottom.r << "," << s.bottom.g << "," << s.bottom.b;
        EXPECT_EQ(s.alpha, 255);
        EXPECT_FLOAT_EQ(s.aspect, 4.0f / 3.0f);
        EXPECT_EQ(GetNetworkStreamState(c.url), 2);
        // Opening, fetching and decoding all happen on the worker.
        EXPECT_LT(slowest, 250.0);
    }
}

TEST_F(MediaSources, AddressesThatAreNotStreamsAreIgnored) {
    for (const std::string url : {"", "ab", "127.0.0.1:8554", "C:/clip.avi"}) {
        EXPECT_EQ(PollStream(url).view, nullptr) << url;
        EXPECT_EQ(GetNetworkStreamState(url), 0) << url;
    }
    EXPECT_EQ(GetNetworkTexture(FileAddress("solid.avi"), nullptr, nullptr), nullptr);
}

TEST_F(MediaSources, MissingClipFailsAndIsTriedAgainOnTheBackOff) {
    const std::string url = FileAddress("missing.avi");
    const std::string http = HttpAddress("missing.mp4");  // a 404
    const ULONGLONG start = GetTickCount64();
    int polls = 0;
    while (GetTickCount64() - start < 3500) {
        EXPECT_EQ(PollStream(url).view, nullptr);
        EXPECT_EQ(PollStream(http).view, nullptr);
        ++polls;
        Sleep(20);
    }
    EXPECT_EQ(GetNetworkStreamState(url), 3);
    EXPECT_EQ(GetNetworkStreamState(http), 3);
    // Tried at about 0, 1 and 3 s: a handful of times, not once per poll.
    for (const std::string& u : {url, http}) {
        const uint32_t attempts = GetNetworkStreamStats(u).attempts;
        EXPECT_GE(attempts, 2u) << u;
        EXPECT_LE(attempts, 3u) << u;
        EXPECT_EQ(GetNetworkStreamStats(u).opens, 0u);
    }
    EXPECT_GT(polls, 50);
}

TEST_F(MediaSources, ClipThatEndsIsOpenedAgainAndKeepsItsPictureMeanwhile) {
    const std::string url = HttpAddress("short.avi");  // one second long
    const Rgb green{0x50, 0xC8, 0x78};
    Seen s = PollStreamUntil(url, [&](const Seen& x) { return x.view != nullptr; }, 15000);
    ASSERT_TRUE(s.view);
    EXPECT_TRUE(Near(s.top, green, 20)) << s.top.r << "," << s.top.g << "," << s.top.b;
    EXPECT_FLOAT_EQ(s.aspect, 4.0f / 3.0f);
    int gaps = 0;
    bool sawConnecting = false;
    s = PollStreamUntil(
        url,
        [&](const Seen& x) {
            gaps += x.view == nullptr;
            sawConnecting |= GetNetworkStreamState(url) == 1;
            return GetNetworkStreamStats(url).opens >= 2 && GetNetworkStreamState(url) == 2;
        },
        10000);
    EXPECT_GE(GetNetworkStreamStats(url).opens, 2u);
    EXPECT_EQ(GetNetworkStreamState(url), 2);
    EXPECT_TRUE(sawConnecting);  // the picker saw it waiting to reopen
    EXPECT_EQ(gaps, 0);          // and the projector kept the last picture while it did
    EXPECT_TRUE(Near(s.top, green, 20));
}

TEST_F(MediaSources, CamerasUnderWineAreNoneAndAFailedOpenNeverHoldsTheLoop) {
    EXPECT_TRUE(EnumerateCameras().empty());
    EXPECT_EQ(GetCameraTexture(-1, Device(), nullptr), nullptr);
    EXPECT_EQ(GetCameraState(-1), 0);
    EXPECT_EQ(GetCameraTexture(0, nullptr, nullptr), nullptr);
    EXPECT_EQ(GetCameraState(0), 0);

    // The frame loop's composition with a camera that cannot open.
    renderer = setup.renderer;
    g_frameSeams.camera = GetCameraTexture;
    std::vector<Source> sources(1);
    sources[0].type = SourceKindCamera;
    sources[0].device = 0;
    LayerMeshBuffers buffers;
    double slowest = 0;
    const ULONGLONG start = GetTickCount64();
    int turns = 0;
    while (GetTickCount64() - start < 2500) {
        const double t0 = NowMs();
        EXPECT_EQ(ComposeLayer(sources, LayerRules::Channel, buffers), 0);
        const Seen s = Poll([&](float* aspect) { return GetCameraTexture(0, Device(), aspect); });
        slowest = std::max(slowest, NowMs() - t0);
        EXPECT_EQ(s.view, nullptr);
        EXPECT_FLOAT_EQ(s.aspect, 16.0f / 9.0f);  // untouched while nothing is shown
        ++turns;
        Sleep(10);
    }
    EXPECT_EQ(GetCameraState(0), 3);
    EXPECT_LT(slowest, 100.0);
    EXPECT_GT(turns, 50);
}

// Decoded RGB32 buffers of every layout the decoders hand out, through the
// real Media Foundation buffer objects: each lands top row first in the frame.
TEST_F(MediaSources, DecodedBuffersAreCopiedByTheirRealStride) {
    ASSERT_TRUE(EnsureMediaFoundation());
    constexpr uint32_t w = 4, h = 3;
    // Picture row y, pixel x: B = 10y + x, G = 0x40 + y, R = 0x80, x = 0.
    auto pixel = [](uint32_t x, uint32_t y, uint8_t* p) {
        p[0] = static_cast<uint8_t>(10 * y + x);
        p[1] = static_cast<uint8_t>(0x40 + y);
        p[2] = 0x80;
        p[3] = 0;
    };
    std::vector<uint8_t> want(w * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            pixel(x, y, &want[(y * w + x) * 4]);
            want[(y * w + x) * 4 + 3] = 255;
        }
    // A 2-D buffer, filled through its own row addressing.
    auto twoD = [&](BOOL bottomUp) {
        ComPtr<IMFMediaBuffer> buffer;
        MFCreate2DMediaBuffer(w, h, MFVideoFormat_RGB32.Data1, bottomUp, &buffer);
        ComPtr<IMF2DBuffer> two;
        BYTE* scan0 = nullptr;
        LONG pitch = 0;
        if (buffer && SUCCEEDED(buffer.As(&two)) && SUCCEEDED(two->Lock2D(&scan0, &pitch))) {
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x) pixel(x, y, scan0 + static_cast<ptrdiff_t>(y) * pitch + x * 4);
            two->Unlock2D();
        }
        return buffer;
    };
    // A plain buffer: picture row y at memory row `order(y)`, `stride` bytes apart.
    auto plain = [&](uint32_t stride, bool bottomUp, uint32_t bytes) {
        ComPtr<IMFMediaBuffer> buffer;
        MFCreateMemoryBuffer(bytes, &buffer);
        BYTE* data = nullptr;
        std::vector<uint8_t> mem(bytes, 0xEE);
        for (uint32_t y = 0; y < h; ++y) {
            const uint32_t row = bottomUp ? h - 1 - y : y;
            for (uint32_t x = 0; x < w; ++x)
                if ((row * stride + x * 4 + 4) <= bytes) pixel(x, y, &mem[row * stride + x * 4]);
        }
        if (buffer && SUCCEEDED(buffer->Lock(&data, nullptr, nullptr))) {
            memcpy(data, mem.data(), bytes);
            buffer->Unlock();
            buffer->SetCurrentLength(bytes);
        }
        return buffer;
    };
    struct Case {
        const char* what;
        ComPtr<IMFMediaBuffer> buffer;
        int32_t defaultStride;
        bool published;
    } cases[] = {
        {"2-D, top-down", twoD(FALSE), 0, true},
        {"2-D, bottom-up", twoD(TRUE), 0, true},
        {"packed, no stride given", plain(16, false, 48), 0, true},
        {"bottom-up by the type's stride", plain(16, true, 48), -16, true},
        {"padded rows", plain(24, false, 72), 24, true},
        {"padded bottom-up", plain(24, true, 72), -24, true},
        {"a sample short of a frame", plain(16, false, 44), 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.buffer);
        NetShared shared;
        shared.width = w;
        shared.height = h;
        shared.frame.assign(w * h * 4, 0);
        ComPtr<IMFSample> sample;
        ASSERT_HRESULT_SUCCEEDED(MFCreateSample(&sample));
        sample->AddBuffer(c.buffer.Get());
        EXPECT_EQ(PublishMediaSample(shared, sample.Get(), c.defaultStride), c.published);
        EXPECT_EQ(shared.newFrame.load(), c.published);
        if (c.published) EXPECT_EQ(shared.frame, want);
    }
}

// A source reader of our own, handed to the real worker through its opener:
// each read gives the next step of a script (the last step repeats), as an
// RGB32 sample of one colour, and may come with the "current media type
// changed" flag that a decoder raises when it learns the real coded size.
class ScriptedReader : public IMFSourceReader {
public:
    struct Step {
        uint32_t width, height;
        uint8_t r, g, b;
        bool typeChanged;
    };
    ScriptedReader(MediaSize opened, std::vector<Step> steps) : size_(opened), steps_(std::move(steps)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (riid == __uuidof(IUnknown) || riid == __uuidof(IMFSourceReader)) {
            *out = static_cast<IMFSourceReader*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG left = InterlockedDecrement(&refs_);
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }
    HRESULT STDMETHODCALLTYPE GetStreamSelection(DWORD, BOOL* selected) override {
        *selected = TRUE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetStreamSelection(DWORD, BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetNativeMediaType(DWORD, DWORD, IMFMediaType**) override { return MF_E_NO_MORE_TYPES; }
    HRESULT STDMETHODCALLTYPE GetCurrentMediaType(DWORD, IMFMediaType** type) override {
        ComPtr<IMFMediaType> t;
        HRESULT hr = MFCreateMediaType(&t);
        if (SUCCEEDED(hr)) hr = t->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
        if (SUCCEEDED(hr)) hr = t->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_RGB32);
        if (SUCCEEDED(hr)) hr = MFSetAttributeSize(t.Get(), MF_MT_FRAME_SIZE, size_.width, size_.height);
        if (SUCCEEDED(hr)) hr = t->SetUINT32(MF_MT_DEFAULT_STRIDE, size_.width * 4);
        if (SUCCEEDED(hr)) *type = t.Detach();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE SetCurrentMediaType(DWORD, DWORD*, IMFMediaType*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetCurrentPosition(REFGUID, REFPROPVARIANT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ReadSample(DWORD, DWORD, DWORD* index, DWORD* flags, LONGLONG* time,
                                         IMFSample** sample) override {
        Sleep(10);  // a device delivers at its own pace
        const Step& st = steps_[next_ < steps_.size() ? next_ : steps_.size() - 1];
        const bool changed = next_ < steps_.size() && st.typeChanged;
        ++next_;
        if (index) *index = 0;
        *flags = changed ? MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED : 0;
        if (time) *time = static_cast<LONGLONG>(next_) * 100000;
        if (changed) size_ = MediaSize{st.width, st.height};
        // A picture beyond what the program takes is never made here: its
        // sample is a token one, which the worker must not get as far as.
        const uint64_t bytes = static_cast<uint64_t>(st.width) * st.height * 4u;
        const DWORD length = static_cast<DWORD>(bytes <= (64u << 20) ? bytes : 16u);
        ComPtr<IMFMediaBuffer> buffer;
        ComPtr<IMFSample> s;
        BYTE* data = nullptr;
        if (FAILED(MFCreateMemoryBuffer(length, &buffer)) || FAILED(buffer->Lock(&data, nullptr, nullptr)))
            return E_OUTOFMEMORY;
        for (DWORD i = 0; i + 3 < length; i += 4) {
            data[i] = st.b;
            data[i + 1] = st.g;
            data[i + 2] = st.r;
            data[i + 3] = 0;
        }
        buffer->Unlock();
        buffer->SetCurrentLength(length);
        MFCreateSample(&s);
        s->AddBuffer(buffer.Get());
        *sample = s.Detach();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Flush(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetServiceForStream(DWORD, REFGUID, REFIID, LPVOID* out) override {
        *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetPresentationAttribute(DWORD, REFGUID, PROPVARIANT*) override { return E_NOTIMPL; }

private:
    LONG refs_ = 1;
    MediaSize size_;
    std::vector<ScriptedReader::Step> steps_;
    size_t next_ = 0;
};

// An entry whose worker opens a fresh scripted reader at every open.
// It is retired like a camera nobody shows, at the end of its test.
struct ScriptedEntry {
    MFCamera* entry = new MFCamera;
    ScriptedEntry(MediaSize opened, std::vector<ScriptedReader::Step> steps) {
        StartMediaWorker(*entry, [opened, steps](const NetShared&) {
            ComPtr<IMFSourceReader> reader;
            reader.Attach(new ScriptedReader(opened, steps));
            return reader;
        });
    }
    ~ScriptedEntry() { StopMediaEntry(entry); }
};

TEST_F(MediaSources, SizeChangeReportedWithTheFirstFrameKeepsTheSourceShowing) {
    ASSERT_TRUE(EnsureMediaFoundation());
    // Opened at 64 x 48; the decoder's first output says 96 x 64 (the real
    // coded size), and later the stream goes down to 48 x 32 in another colour.
    std::vector<ScriptedReader::Step> steps{{96, 64, 200, 40, 40, true}};
    for (int i = 0; i < 30; ++i) steps.push_back({96, 64, 200, 40, 40, false});
    steps.push_back({48, 32, 40, 40, 200, true});
    steps.push_back({48, 32, 40, 40, 200, false});
    ScriptedEntry src(MediaSize{64, 48}, steps);
    const auto poll = [&] { return Poll([&](float* aspect) { return MediaEntryTexture(*src.entry, Device(), aspect); }); };
    struct Phase {
        uint32_t width, height;
        Rgb colour;
        float aspect;
    } phases[] = {{96, 64, {200, 40, 40}, 1.5f}, {48, 32, {40, 40, 200}, 1.5f}};
    for (const Phase& p : phases) {
        SCOPED_TRACE(p.width);
        Seen s;
        for (ULONGLONG end = GetTickCount64() + 5000; GetTickCount64() < end; Sleep(10)) {
            s = poll();
            if (s.view && s.width == p.width && Near(s.top, p.colour, 2)) break;
        }
        ASSERT_TRUE(s.view) << "state " << src.entry->shared->state << ", opens " << src.entry->shared->opens;
        EXPECT_EQ(s.width, p.width);
        EXPECT_EQ(s.height, p.height);
        EXPECT_TRUE(Near(s.top, p.colour, 2)) << s.top.r << "," << s.top.g << "," << s.top.b;
        EXPECT_FLOAT_EQ(s.aspect, p.aspect);
    }
    // Read on through both changes: never closed and opened again.
    EXPECT_EQ(src.entry->shared->opens.load(), 1u);
    EXPECT_EQ(src.entry->shared->attempts.load(), 1u);
}

TEST_F(MediaSources, OversizedStreamShowsNothingAndIsTriedAgain) {
    ASSERT_TRUE(EnsureMediaFoundation());
    // 16384 x 16384 is within the texture limit but a 1 GiB frame; 20000 x 8 beyond the limit.
    for (const MediaSize huge : {MediaSize{16384, 16384}, MediaSize{20000, 8}}) {
        SCOPED_TRACE(huge.width);
        ScriptedEntry src(huge, {{huge.width, huge.height, 200, 40, 40, false}});
        bool shown = false;
        for (ULONGLONG end = GetTickCount64() + 1600; GetTickCount64() < end; Sleep(20))
            shown |= MediaEntryTexture(*src.entry, Device(), nullptr) != nullptr;
        EXPECT_FALSE(shown);
        EXPECT_EQ(src.entry->shared->state.load(), kMediaFailed);
        EXPECT_TRUE(src.entry->shared->frame.empty());
        EXPECT_EQ(src.entry->shared->opens.load(), 0u);
        EXPECT_EQ(src.entry->shared->attempts.load(), 2u);  // at 0 and 1 s: the back-off
    }
    // A stream that shows and then claims such a size mid-stream drops its
    // frame and is opened again; the program goes on.
    ScriptedEntry src(MediaSize{64, 48}, {{64, 48, 40, 200, 40, false}, {64, 48, 40, 200, 40, false},
                                          {16384, 16384, 200, 40, 40, true}});
    bool shown = false;
    for (ULONGLONG end = GetTickCount64() + 2500; GetTickCount64() < end && src.entry->shared->opens < 2; Sleep(10))
        shown |= MediaEntryTexture(*src.entry, Device(), nullptr) != nullptr;
    EXPECT_TRUE(shown);
    EXPECT_GE(src.entry->shared->opens.load(), 2u);
}

// The frame loop's composition asking for one camera after another, as the
// picker's clicks do; the upkeep of every turn stops the cameras nobody asks
// for any more, and a camera asked for again starts anew. Under Wine no
// camera opens, but each index still has a worker trying on its back-off.
TEST_F(MediaSources, CamerasNobodyShowsRetireAndStartAgainWhenAskedFor) {
    renderer = setup.renderer;
    g_frameSeams.camera = GetCameraTexture;
    const auto upkeepUntil = [](const std::function<bool()>& done, DWORD ms) {
        for (ULONGLONG end = GetTickCount64() + ms; GetTickCount64() < end; Sleep(20)) {
            RunProcessSourceUpkeep(GetTickCount64(), false);
            if (done()) return true;
        }
        return done();
    };
    // Whatever the earlier tests left running goes first.
    RunProcessSourceUpkeep(GetTickCount64() + kSourceRetireAfterMs, false);
    ASSERT_TRUE(upkeepUntil([] { return RunningMediaWorkers() == 0; }, 5000)) << RunningMediaWorkers();

    std::vector<Source> sources(1);
    sources[0].type = SourceKindCamera;
    LayerMeshBuffers buffers;
    double slowest = 0;
    const auto turn = [&] {
        const double t0 = NowMs();
        ComposeLayer(sources, LayerRules::Channel, buffers);
        RunProcessSourceUpkeep(GetTickCount64(), false);
        slowest = std::max(slowest, NowMs() - t0);
        Sleep(20);
    };
    for (int32_t device : {0, 1, 2, 3}) {
        sources[0].device = device;
        for (int i = 0; i < 3; ++i) turn();
    }
    EXPECT_EQ(RunningMediaWorkers(), 4);
    const ULONGLONG switched = GetTickCount64();
    while (RunningMediaWorkers() > 1 && GetTickCount64() - switched < kSourceRetireAfterMs + 3000) turn();
    EXPECT_EQ(RunningMediaWorkers(), 1);
    EXPECT_GE(GetTickCount64() - switched, kSourceRetireAfterMs - 100);  // not before their time
    for (int32_t device : {0, 1, 2}) EXPECT_EQ(GetCameraState(device), 0) << device;
    EXPECT_NE(GetCameraState(3), 0);
    // Retiring never waited for a worker on the main thread.
    EXPECT_LT(slowest, 100.0);

    // The first camera again: a worker of its own from the first call on.
    sources[0].device = 0;
    turn();
    EXPECT_NE(GetCameraState(0), 0);
    EXPECT_EQ(RunningMediaWorkers(), 2);
}

// Last: it stops every worker of the process.
TEST_F(MediaSources, ShutdownStopsAndJoinsEveryWorkerWithinItsTimeOut) {
    // A clip that plays (its worker in reads and paced waits) and one in its back-off wait.
    const std::string playing = FileAddress("halves.mp4");
    const std::string waiting = FileAddress("missing-too.avi");
    PollStreamUntil(playing, [&](const Seen& x) { return x.view != nullptr; }, 15000);
    PollStreamUntil(waiting, [&](const Seen&) { return GetNetworkStreamState(waiting) == 3; }, 5000);
    ASSERT_EQ(GetNetworkStreamState(playing), 2);
    const double start = NowMs();
    EXPECT_EQ(StopMediaWorkers(kMediaStopTimeoutMs), 0);
    EXPECT_LT(NowMs() - start, static_cast<double>(kMediaStopTimeoutMs));
    // Nothing runs any more: no further attempts.
    const uint32_t attempts = GetNetworkStreamStats(waiting).attempts;
    Sleep(1500);
    EXPECT_EQ(GetNetworkStreamStats(waiting).attempts, attempts);
    EXPECT_EQ(StopMediaWorkers(kMediaStopTimeoutMs), 0);  // a second stop has nothing to wait for
}

}  // namespace
