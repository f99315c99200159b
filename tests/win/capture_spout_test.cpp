// Spout senders through the real shared memory, written by our own sender
// process (tests/win/helpers/spout_sender.cpp): the list without the sibling
// program's sender and without broken slots, the sender's info checked, and
// the shared texture's open. Wine has no shared textures (OpenSharedResource
// answers E_NOTIMPL in any process), so here the open must fail cleanly:
// logged once, nothing drawn, not tried on every frame. The copy of a
// sender's frame is driven through its own step with a texture of the test's
// standing in for the opened one, and the sender's mutex held by a thread.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "capture/spout_names.h"
#include "render/cbuffers.h"

#include "capture/spout_win.h"
#include "render_test_support.h"

namespace {

struct SenderProcess {
    PROCESS_INFORMATION pi{};
    bool Start() {
        const std::string event = "OstrelSpoutReady" + std::to_string(GetCurrentProcessId());
        HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, event.c_str());
        std::string cmd = "spout_sender.exe --ready " + event;
        STARTUPINFOA si{};
        si.cb = sizeof(si);
        const bool started = CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
        const bool ok = started && WaitForSingleObject(ready, 20000) == WAIT_OBJECT_0;
        CloseHandle(ready);
        return ok;
    }
    ~SenderProcess() {
        if (pi.hProcess) {
            TerminateProcess(pi.hProcess, 0);
            WaitForSingleObject(pi.hProcess, 5000);
            CloseHandle(pi.hProcess);
            CloseHandle(pi.hThread);
        }
    }
};

// A sender's access mutex, taken and let go by a thread of its own, as the
// sender process would.
class SenderLock {
public:
    explicit SenderLock(const std::string& sender) {
        mutex_ = CreateMutexA(nullptr, FALSE, SpoutAccessMutexName(sender).c_str());
        take_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        let_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        done_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        thread_ = std::thread([this] {
            for (;;) {
                WaitForSingleObject(take_, INFINITE);
                if (quit_) return;
                WaitForSingleObject(mutex_, INFINITE);
                SetEvent(done_);
                WaitForSingleObject(let_, INFINITE);
                ReleaseMutex(mutex_);
                SetEvent(done_);
            }
        });
    }
    ~SenderLock() {
        quit_ = true;
        SetEvent(take_);
        thread_.join();
        for (HANDLE h : {mutex_, take_, let_, done_}) CloseHandle(h);
    }
    void Take() { Step(take_); }
    void Let() { Step(let_); }

private:
    void Step(HANDLE event) {
        SetEvent(event);
        WaitForSingleObject(done_, 5000);
    }
    HANDLE mutex_, take_, let_, done_;
    std::atomic<bool> quit_{false};
    std::thread thread_;
};

// Bytes of one pixel of colour (r, g, b, 1) in a sender texture's format.
std::vector<uint8_t> PixelIn(DXGI_FORMAT format, float r, float g, float b) {
    auto put = [](std::vector<uint8_t>& out, const auto& value) {
        const auto* p = reinterpret_cast<const uint8_t*>(&value);
        out.insert(out.end(), p, p + sizeof value);
    };
    auto byte = [](float v) { return static_cast<uint8_t>(std::lround(v * 255.0f)); };
    // Half floats of the exact values used here: 0.25, 0.5, 0.75 and 1.
    auto half = [](float v) {
        return static_cast<uint16_t>(v == 1.0f ? 0x3C00 : v == 0.75f ? 0x3A00 : v == 0.5f ? 0x3800 : 0x3400);
    };
    std::vector<uint8_t> out;
    switch (format) {
        case DXGI_FORMAT_B8G8R8A8_UNORM:
        case DXGI_FORMAT_B8G8R8A8_TYPELESS:
            out = {byte(b), byte(g), byte(r), 255};
            break;
        case DXGI_FORMAT_R8G8B8A8_TYPELESS:
            out = {byte(r), byte(g), byte(b), 255};
            break;
        case DXGI_FORMAT_R16G16B16A16_FLOAT:
            for (float v : {r, g, b, 1.0f}) put(out, half(v));
            break;
        case DXGI_FORMAT_R10G10B10A2_UNORM: {
            auto ten = [](float v) { return static_cast<uint32_t>(std::lround(v * 1023.0f)); };
            put(out, ten(r) | ten(g) << 10 | ten(b) << 20 | 3u << 30);
            break;
        }
        case DXGI_FORMAT_R32G32B32A32_FLOAT:
            for (float v : {r, g, b, 1.0f}) put(out, v);
            break;
        default:  // an integer format: four 32-bit words
            for (float v : {r, g, b, 1.0f}) put(out, static_cast<uint32_t>(v * 255.0f));
            break;
    }
    return out;
}

class Spout : public ::testing::Test {
protected:
    void SetUp() override {
        setup.Start(64, 64);
        ASSERT_EQ(setup.initResult, S_OK);
        rt::CaptureLog();
    }
    void TearDown() override { setup.Stop(); }
    ID3D11ShaderResourceView* Get(const std::string& name, float* aspect = nullptr) {
        return GetSpoutTexture(name, setup.renderer->device.Get(), aspect);
    }
    // 16 x 16 pixels of (r, g, b, 1) in `format`, and the bytes of one row.
    static std::vector<uint8_t> Filled(DXGI_FORMAT format, float r, float g, float b, UINT& rowBytes) {
        const std::vector<uint8_t> px = PixelIn(format, r, g, b);
        std::vector<uint8_t> all;
        for (int i = 0; i < 16 * 16; ++i) all.insert(all.end(), px.begin(), px.end());
        rowBytes = static_cast<UINT>(px.size() * 16);
        return all;
    }
    // A 16 x 16 texture in `format` filled with (r, g, b, 1), as a sender shares it.
    ComPtr<ID3D11Texture2D> SenderTexture(DXGI_FORMAT format, float r, float g, float b) {
        UINT rowBytes = 0;
        const std::vector<uint8_t> all = Filled(format, r, g, b, rowBytes);
        D3D11_TEXTURE2D_DESC desc{};
        desc.Width = desc.Height = 16;
        desc.MipLevels = desc.ArraySize = 1;
        desc.Format = format;
        desc.SampleDesc.Count = 1;
        desc.Usage = D3D11_USAGE_DEFAULT;
        desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
        const D3D11_SUBRESOURCE_DATA data{all.data(), rowBytes, 0};
        ComPtr<ID3D11Texture2D> texture;
        EXPECT_EQ(setup.renderer->device->CreateTexture2D(&desc, &data, &texture), S_OK) << format;
        return texture;
    }
    // The sender draws its next frame.
    void Refill(ID3D11Texture2D* texture, DXGI_FORMAT format, float r, float g, float b) {
        UINT rowBytes = 0;
        const std::vector<uint8_t> all = Filled(format, r, g, b, rowBytes);
        setup.renderer->context->UpdateSubresource(texture, 0, nullptr, all.data(), rowBytes, 0);
    }
    ID3D11ShaderResourceView* Copy(const std::string& sender, ID3D11Texture2D* texture) {
        return CopySpoutFrame(sender, texture, setup.renderer->device.Get());
    }
    // The view drawn over the whole output, as the frame loop draws a source: the centre pixel.
    std::vector<int> Drawn(ID3D11ShaderResourceView* view) {
        Renderer& r = *setup.renderer;
        r.SetBlendParams(0, 0, 0, 0, 1, 0, 0);
        r.SetColorCorrection(1, 1, 1, 1, 1, false);
        r.BeginFrame();
        EXPECT_TRUE(r.SetRenderTargetProjection(0));
        r.DrawQuadFull(view, IdentityWarp().warp, false);
        const rt::Image img = rt::ReadTarget(r, 0);
        if (!img.width) return {};
        const uint8_t* p = img.At(img.width / 2, img.height / 2);
        return {p[0], p[1], p[2]};
    }
    static bool Near(const std::vector<int>& got, int r, int g, int b) {
        return got.size() == 3 && std::abs(got[0] - r) <= 2 && std::abs(got[1] - g) <= 2 && std::abs(got[2] - b) <= 2;
    }
    rt::RenderSetup setup;
};

// What is drawn is the receiver's own copy, taken only while the sender's
// access mutex is ours: a frame the sender is drawing is never read.
TEST_F(Spout, FrameIsCopiedIntoTheReceiversOwnTextureUnderTheSendersLock) {
    SenderLock lock("Ensaio");
    const DXGI_FORMAT f = DXGI_FORMAT_B8G8R8A8_UNORM;
    ComPtr<ID3D11Texture2D> sender = SenderTexture(f, 1.0f, 0.0f, 0.0f);
    ID3D11ShaderResourceView* view = Copy("Ensaio", sender.Get());
    ASSERT_NE(view, nullptr);
    EXPECT_NE(rt::TextureOf(view).Get(), sender.Get()) << "the sender's own texture is drawn";
    EXPECT_TRUE(Near(Drawn(view), 255, 0, 0));

    // The sender holds its lock and draws the next frame: the copy keeps the last one, without a long wait.
    lock.Take();
    Refill(sender.Get(), f, 0.0f, 1.0f, 0.0f);
    const ULONGLONG before = GetTickCount64();
    ID3D11ShaderResourceView* during = Copy("Ensaio", sender.Get());
    EXPECT_LT(GetTickCount64() - before, 100u);
    EXPECT_EQ(during, view);
    EXPECT_TRUE(Near(Drawn(during), 255, 0, 0)) << "read while the sender held its lock";

    // Another sender texture, first seen while its lock is held: nothing of the one before.
    ComPtr<ID3D11Texture2D> next = SenderTexture(f, 0.0f, 0.0f, 1.0f);
    EXPECT_EQ(Copy("Ensaio", next.Get()), nullptr);

    // Let go: the new frame is taken.
    lock.Let();
    ID3D11ShaderResourceView* after = Copy("Ensaio", sender.Get());
    ASSERT_NE(after, nullptr);
    EXPECT_TRUE(Near(Drawn(after), 0, 255, 0));
    EXPECT_EQ(rt::CountLogged("Spout"), 0);
}

// Senders in float, 10-bit and typeless formats draw in their colours; a
// format no view can sample as colour is said once and draws nothing.
TEST_F(Spout, EveryColourFormatDrawsAndAnotherIsSaidOnce) {
    const DXGI_FORMAT formats[] = {DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_R10G10B10A2_UNORM,
                                   DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_R8G8B8A8_TYPELESS,
                                   DXGI_FORMAT_B8G8R8A8_TYPELESS};
    for (DXGI_FORMAT f : formats) {
        ComPtr<ID3D11Texture2D> sender = SenderTexture(f, 0.25f, 0.5f, 0.75f);
        ID3D11ShaderResourceView* view = Copy("Palco", sender.Get());
        ASSERT_NE(view, nullptr) << f;
        const std::vector<int> got = Drawn(view);
        EXPECT_TRUE(Near(got, 64, 128, 191)) << f << ": " << ::testing::PrintToString(got);
    }
    EXPECT_EQ(rt::CountLogged("Spout"), 0);

    ComPtr<ID3D11Texture2D> integer = SenderTexture(DXGI_FORMAT_R32G32B32A32_UINT, 0.25f, 0.5f, 0.75f);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Copy("Palco", integer.Get()), nullptr);
    EXPECT_EQ(rt::CountLogged("Spout: o sender \"Palco\" usa o formato 3, que nao pode ser desenhado"), 1);
}

TEST_F(Spout, NoSenderMeansAnEmptyListAndNothingDrawn) {
    EXPECT_TRUE(ListSpoutSenders().empty());
    EXPECT_EQ(Get(""), nullptr);
    EXPECT_EQ(Get("Palco"), nullptr);
    EXPECT_EQ(GetSpoutTexture("Palco", nullptr, nullptr), nullptr);
    EXPECT_EQ(rt::CountLogged("Spout"), 0);
}

TEST_F(Spout, SendersAreListedWithoutTheSiblingsOwnAndTheOpenFailsCleanly) {
    SenderProcess sender;
    ASSERT_TRUE(sender.Start());
    EXPECT_EQ(ListSpoutSenders(), (std::vector<std::string>{"Palco", "Letras"}));

    // The shared texture cannot be opened here: one line, and no view, however often the loop asks.
    float aspect = 16.0f / 9.0f;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Get("Palco", &aspect), nullptr);
    EXPECT_FLOAT_EQ(aspect, 16.0f / 9.0f);
    EXPECT_EQ(rt::CountLogged("Spout: falha ao abrir a textura compartilhada do sender \"Palco\""), 1);
    // The empty name is the active sender, the same one: nothing new to say.
    EXPECT_EQ(Get(""), nullptr);
    EXPECT_EQ(rt::CountLogged("Spout: falha"), 1);

    // A record claiming no width, a name reaching into another namespace, a sender
    // nobody registered: refused before any open.
    for (const char* name : {"Letras", "Global\\Palco", "Ninguem"}) EXPECT_EQ(Get(name), nullptr) << name;
    EXPECT_EQ(rt::CountLogged("Spout: falha"), 1);

    // The sibling program's sender is left out of the list, not out of reach.
    EXPECT_EQ(Get("TaviroProjecao"), nullptr);
    EXPECT_EQ(rt::CountLogged("sender \"TaviroProjecao\""), 1);

    // A record announcing an integer format: said once, and no open is tried.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Get("Tinta"), nullptr);
    EXPECT_EQ(rt::CountLogged("Spout: o sender \"Tinta\" usa o formato 3, que nao pode ser desenhado"), 1);
    EXPECT_EQ(rt::CountLogged("sender \"Tinta\" (hr="), 0);
}

}  // namespace
