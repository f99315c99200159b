// The sibling program's frames through the real named mapping and mutex,
// published by our own writer process (tests/win/helpers/sibling_writer.cpp),
// read by the real reader thread and uploaded into the texture.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <functional>
#include <string>

#include "capture/sibling_frame_win.h"
#include "render_test_support.h"

namespace {

struct WriterProcess {
    PROCESS_INFORMATION pi{};

    bool Start(const std::string& args) {
        static int serial = 0;
        const std::string event = "OstrelSiblingReady" + std::to_string(GetCurrentProcessId()) + "_" +
                                  std::to_string(++serial);
        HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, event.c_str());
        std::string cmd = "sibling_writer.exe --ready " + event + " " + args;
        STARTUPINFOA si{};
        si.cb = sizeof(si);
        const bool started = CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
        const bool ok = started && WaitForSingleObject(ready, 20000) == WAIT_OBJECT_0;
        CloseHandle(ready);
        return ok;
    }
    // The exit code once it ended within `ms`, else -1.
    int Wait(DWORD ms) {
        if (!pi.hProcess || WaitForSingleObject(pi.hProcess, ms) != WAIT_OBJECT_0) return -1;
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        return static_cast<int>(code);
    }
    void Kill() {
        if (pi.hProcess) {
            TerminateProcess(pi.hProcess, 0);
            WaitForSingleObject(pi.hProcess, 5000);
            CloseHandle(pi.hProcess);
            CloseHandle(pi.hThread);
        }
        pi = PROCESS_INFORMATION{};
    }
    ~WriterProcess() { Kill(); }
};

struct Seen {
    ID3D11ShaderResourceView* view = nullptr;
    bool updated = false;
    uint32_t width = 0, height = 0;
    uint8_t rgba[4] = {};
};

class SiblingFrame : public ::testing::Test {
protected:
    void SetUp() override {
        setup.Start(64, 64);
        ASSERT_EQ(setup.initResult, S_OK);
    }
    void TearDown() override {
        StopTaviroReader();
        for (WriterProcess* w : {&a, &b}) w->Kill();
        setup.Stop();
    }
    ID3D11Device* Device() { return setup.renderer->device.Get(); }

    // One poll as the frame loop makes it; the texture's centre pixel when a view came back.
    Seen Poll() {
        Seen s;
        s.view = GetTaviroTexture(Device(), &s.updated);
        if (s.view) {
            const rt::Image img = rt::ReadTexture(*setup.renderer, rt::TextureOf(s.view).Get());
            s.width = img.width;
            s.height = img.height;
            if (img.width) std::memcpy(s.rgba, img.At(img.width / 2, img.height / 2), 4);
        }
        return s;
    }
    // Polls every 30 ms until `done` holds or `ms` passed; the last poll.
    Seen PollUntil(const std::function<bool(const Seen&)>& done, DWORD ms, const std::function<void(const Seen&)>& each = {}) {
        const ULONGLONG end = GetTickCount64() + ms;
        Seen s;
        do {
            s = Poll();
            if (each) each(s);
            if (done(s)) return s;
            Sleep(30);
        } while (GetTickCount64() < end);
        return s;
    }
    static std::function<bool(const Seen&)> Shows(uint8_t r, uint8_t g, uint8_t b, uint32_t w, uint32_t h) {
        return [=](const Seen& s) {
            return s.view && s.width == w && s.height == h && s.rgba[0] == r && s.rgba[1] == g && s.rgba[2] == b &&
                   s.rgba[3] == 255;
        };
    }
    static bool Nothing(const Seen& s) { return s.view == nullptr; }

    rt::RenderSetup setup;
    WriterProcess a, b;
};

TEST_F(SiblingFrame, WritersFramesReachTheTextureInTheirColour) {
    bool updated = true;
    EXPECT_EQ(GetTaviroTexture(Device(), &updated), nullptr);  // starts the reader
    EXPECT_FALSE(updated);
    EXPECT_EQ(GetTaviroTexture(nullptr, &updated), nullptr);

    ASSERT_TRUE(a.Start("320x180:1EA0DC:0"));
    const Seen s = PollUntil(Shows(0x1E, 0xA0, 0xDC, 320, 180), 5000);
    ASSERT_TRUE(s.view);
    EXPECT_EQ(s.width, 320u);
    EXPECT_EQ(s.rgba[0], 0x1E);
    EXPECT_EQ(s.rgba[1], 0xA0);
    EXPECT_EQ(s.rgba[2], 0xDC);
    // New frames keep coming: some polls upload, all return the same view.
    int uploads = 0;
    for (int i = 0; i < 20; ++i) {
        const Seen t = Poll();
        EXPECT_EQ(t.view, s.view);
        uploads += t.updated;
        Sleep(30);
    }
    EXPECT_GT(uploads, 5);

    // The join waits at most for the current copy: the reader's sleep ends at once.
    const ULONGLONG before = GetTickCount64();
    StopTaviroReader();
    EXPECT_LT(GetTickCount64() - before, 500u);
}

// A writer that keeps the same sequence: one upload, then the same view.
TEST_F(SiblingFrame, UnchangedFrameIsNotUploadedAgain) {
    GetTaviroTexture(Device(), nullptr);
    ASSERT_TRUE(a.Start("48x48:00FF00:1:hold"));
    const Seen s = PollUntil([](const Seen& x) { return x.updated; }, 5000);
    ASSERT_TRUE(s.view);
    for (int i = 0; i < 10; ++i) {
        Sleep(30);
        const Seen next = Poll();
        EXPECT_EQ(next.view, s.view);
        EXPECT_FALSE(next.updated);
    }
}

// The writer stops and starts again 300 ms later at a larger size, while
// the reader still holds the old, smaller mapping: the reader lets it go
// once the old frames are stale, and finds the writer's fresh mapping.
TEST_F(SiblingFrame, WriterThatStopsAndComesBackLargerIsFoundAgain) {
    GetTaviroTexture(Device(), nullptr);
    ASSERT_TRUE(a.Start("160x90:FF0000:25:gap=300 640x360:00FF00:0"));
    ASSERT_TRUE(PollUntil(Shows(255, 0, 0, 160, 90), 5000).view);
    EXPECT_TRUE(Nothing(PollUntil(Nothing, 4000))) << "a gone writer's last frame is dropped";
    const Seen s = PollUntil(Shows(0, 255, 0, 640, 360), 8000);
    EXPECT_TRUE(Shows(0, 255, 0, 640, 360)(s)) << s.width << "x" << s.height;

    // Killed outright, and another writer process at yet another size.
    a.Kill();
    EXPECT_TRUE(Nothing(PollUntil(Nothing, 4000)));
    ASSERT_TRUE(b.Start("200x100:0000FF:0"));
    EXPECT_TRUE(Shows(0, 0, 255, 200, 100)(PollUntil(Shows(0, 0, 255, 200, 100), 8000)));
}

// The writer starts again through a fresh mapping (it needs a larger one),
// first with a header whose sizes do not fit that mapping, then with good
// frames: until its first good frame the audience sees nothing, never the
// last frame of the earlier run.
TEST_F(SiblingFrame, WriterStartedAgainShowsNothingOfItsEarlierRun) {
    GetTaviroTexture(Device(), nullptr);
    ASSERT_TRUE(a.Start("160x90:FF0000:25:gap=300 320x180:00FF00:100:claim=1000x1000 320x180:0000FF:0"));
    ASSERT_TRUE(PollUntil(Shows(255, 0, 0, 160, 90), 5000).view);
    ASSERT_TRUE(Nothing(PollUntil(Nothing, 4000)));
    int other = 0;
    const Seen s = PollUntil(Shows(0, 0, 255, 320, 180), 8000, [&](const Seen& x) {
        if (x.view && !Shows(0, 0, 255, 320, 180)(x)) ++other;
    });
    EXPECT_TRUE(Shows(0, 0, 255, 320, 180)(s)) << s.width << "x" << s.height;
    EXPECT_EQ(other, 0) << "the earlier run's frame, or the refused one, was shown";
}

// The writer starts again at once, on the mapping the reader still holds
// (its tick never went stale), and announces a frame the reader refuses (it
// does not fit that mapping): the earlier run's picture must go, not stay on
// screen for as long as the writer runs.
TEST_F(SiblingFrame, WriterStartedAtOnceWithARefusedHeaderShowsNothing) {
    GetTaviroTexture(Device(), nullptr);
    ASSERT_TRUE(a.Start("160x90:FF0000:25:gap=0 160x90:00FF00:0:claim=320x180"));
    ASSERT_TRUE(PollUntil(Shows(255, 0, 0, 160, 90), 5000).view);
    // Well within the liveness wait, which would end a held picture too.
    EXPECT_TRUE(Nothing(PollUntil(Nothing, 1000)));
    int shown = 0;
    PollUntil([](const Seen&) { return false; }, 2000, [&](const Seen& x) { shown += x.view != nullptr; });
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(a.Wait(0), -1) << "the writer still runs";
}

// A writer that died holding the mutex leaves it abandoned; the reader's wait
// owns it then and must release it, or the next writer could never publish.
TEST_F(SiblingFrame, AbandonedMutexIsReleasedForTheNextWriter) {
    GetTaviroTexture(Device(), nullptr);
    ASSERT_TRUE(a.Start("64x64:FF0000:75:die"));
    ASSERT_TRUE(PollUntil(Shows(255, 0, 0, 64, 64), 3000).view);
    EXPECT_EQ(a.Wait(5000), 0);
    // At once, while the reader still holds the mapping and the mutex: the
    // reader has met the abandoned mutex over the dying writer's last frame.
    ASSERT_TRUE(b.Start("64x64:00FF00:40"));
    EXPECT_TRUE(Shows(0, 255, 0, 64, 64)(PollUntil(Shows(0, 255, 0, 64, 64), 5000)));
    EXPECT_EQ(b.Wait(10000), 0) << "the second writer could not take the mutex for some frames";
}

// Headers announcing sizes beyond the limit, beyond the mapping, or that wrap
// 32 bits are refused: the good frame goes, no hostile frame is copied.
// A wrong magic makes the writer not alive: nothing is shown.
TEST_F(SiblingFrame, HostileHeadersChangeNothing) {
    GetTaviroTexture(Device(), nullptr);
    ASSERT_TRUE(a.Start("64x64:0000FF:75 64x64:FFFF00:30:claim=4000x4000 64x64:FFFF00:30:claim=200x200 "
                        "64x64:FFFF00:30:claim=1073741825x1 64x64:FFFF00:30:claim=16385x1 "
                        "64x64:FFFF00:0:magic=TRF2"));
    ASSERT_TRUE(PollUntil(Shows(0, 0, 255, 64, 64), 3000).view);
    int yellow = 0, polls = 0;
    // Past every hostile phase (each ends the picture shown) into the wrong magic's.
    const Seen last = PollUntil([](const Seen&) { return false; }, 6000, [&](const Seen& s) {
        ++polls;
        if (s.view && !Shows(0, 0, 255, 64, 64)(s)) ++yellow;
    });
    EXPECT_TRUE(Nothing(last)) << "the wrong magic must stop the overlay";
    EXPECT_GT(polls, 40) << "the hostile phases were polled";
    EXPECT_EQ(yellow, 0);
    EXPECT_EQ(a.Wait(0), -1) << "the writer still runs";
}

}  // namespace
