// Spout senders through the real shared memory, written by our own sender
// process (tests/win/helpers/spout_sender.cpp): the list without the sibling
// program's sender and without broken slots, the sender's info checked, and
// the shared texture's open. Wine has no shared textures (OpenSharedResource
// answers E_NOTIMPL in any process), so here the open must fail cleanly:
// logged once, nothing drawn, not tried on every frame.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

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
    rt::RenderSetup setup;
};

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
}

}  // namespace
