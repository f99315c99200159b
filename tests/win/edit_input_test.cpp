// The OS side of direct editing: what HandleProjectionEditInput reads from
// the real input state (SendInput), the window under the cursor, the window
// in front and Dear ImGui's keyboard flag, and the mouse capture of a drag.
#include <windows.h>

#include <gtest/gtest.h>

#include "app/edit_rules.h"
#include "app/shell_win.h"
#include "imgui.h"
#include "settings/paths.h"
#include "tests/support/screen_win.h"

// The shell's globals, which the program's entry point defines.
bool running = true;
bool resetRequested = false;
HANDLE instanceMutex = nullptr;
HWND mainWindow = nullptr;

namespace {

using testscreen::PlainWindow;

constexpr int kLeft = 200, kTop = 100, kWidth = 800, kHeight = 600;

void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

void Mouse(DWORD flags) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = flags;
    SendInput(1, &in, sizeof in);
}

void Key(WORD vk, bool down) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    SendInput(1, &in, sizeof in);
}

// Lets the input arrive, then runs one frame of editing.
void Frame() {
    Sleep(60);
    Pump();
    HandleProjectionEditInput();
}

class EditInputTest : public ::testing::Test {
protected:
    HWND output = nullptr;
    HWND cover = nullptr;

    void SetUp() override {
        mainWindow = PlainWindow(L"edit control", 1200, 100, 300, 300, true, WS_EX_TOPMOST);
        output = PlainWindow(L"Ostrel Projection", kLeft, kTop, kWidth, kHeight, true, WS_EX_TOPMOST);
        // Another window over the output's top-left corner, as the panel may lie.
        cover = PlainWindow(L"cover", kLeft, kTop, 150, 150, true, WS_EX_TOPMOST);
        Pump();
        g_app = AppState{};
        ResetEditState();
        Channel ch = NewChannel();
        ch.outputWindow = output;
        g_app.channels = {ch};
        g_app.editMode = true;
        SetForegroundWindow(output);
        Pump();
    }
    void TearDown() override {
        Mouse(MOUSEEVENTF_LEFTUP);
        Pump();
        if (ImGui::GetCurrentContext()) ImGui::DestroyContext();
        DestroyWindow(cover);
        DestroyWindow(output);
        DestroyWindow(mainWindow);
        mainWindow = nullptr;
        g_app = AppState{};
        ResetEditState();
        DeleteFileW(AppDataPath(L"config.json").c_str());
    }
};

TEST_F(EditInputTest, PressGrabsOnlyOnTheOutputItselfAndCapturesTheMouse) {
    // Corner 0 lies under the cover window: no grab.
    SetCursorPos(kLeft + 5, kTop + 5);
    Mouse(MOUSEEVENTF_LEFTDOWN);
    Frame();
    EXPECT_EQ(g_app.draggedPoint, -1);
    Mouse(MOUSEEVENTF_LEFTUP);
    Frame();

    // Corner 1, top right, is in the open.
    SetCursorPos(kLeft + kWidth - 5, kTop + 5);
    Mouse(MOUSEEVENTF_LEFTDOWN);
    Frame();
    ASSERT_EQ(g_app.draggedPoint, 1);
    EXPECT_EQ(GetCapture(), output);
    SetCursorPos(kLeft + kWidth - 45, kTop + 35);
    Frame();
    EXPECT_NEAR(g_app.channels[0].corners[1].x, 1.0f - 2.0f * 40.0f / kWidth, 1e-4f);
    EXPECT_NEAR(g_app.channels[0].corners[1].y, 1.0f - 2.0f * 30.0f / kHeight, 1e-4f);
    Mouse(MOUSEEVENTF_LEFTUP);
    Frame();
    EXPECT_EQ(g_app.draggedPoint, -1);
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(EditInputTest, KeysNeedTheProgramInFrontAndNoImGuiTextField) {
    Channel& ch = g_app.channels[0];
    ch.corners.push_back({0.0f, -1.0f, 0.5f, 1.0f, 0.0f});
    g_app.selectedPoint = 4;
    ImGui::CreateContext();

    // A text field of the panel has the keyboard: Delete stays in it.
    ImGui::GetIO().WantCaptureKeyboard = true;
    Key(VK_DELETE, true);
    Frame();
    EXPECT_EQ(ch.corners.size(), 5u);
    ImGui::GetIO().WantCaptureKeyboard = false;
    Frame();
    EXPECT_EQ(ch.corners.size(), 4u);
    Key(VK_DELETE, false);
    Frame();

    // Ctrl+Z with a window of no output or control window in front: nothing.
    SetForegroundWindow(cover);
    Pump();
    ASSERT_EQ(GetForegroundWindow(), cover);
    Key(VK_CONTROL, true);
    Key('Z', true);
    Frame();
    Key('Z', false);
    Key(VK_CONTROL, false);
    Frame();
    EXPECT_EQ(ch.corners.size(), 4u);

    // The control window in front: the deletion comes back.
    SetForegroundWindow(mainWindow);
    Pump();
    Key(VK_CONTROL, true);
    Key('Z', true);
    Frame();
    Frame();  // held: once
    Key('Z', false);
    Key(VK_CONTROL, false);
    Frame();
    EXPECT_EQ(ch.corners.size(), 5u);
}

}  // namespace
