// The OS side of direct editing: what HandleProjectionEditInput reads from
// the real input state (SendInput, and the X server's own pointer through
// xdotool), the window under the cursor, the window in front and Dear
// ImGui's keyboard flag, the mouse capture of a drag, and the click-through
// style of real output windows, made as the program makes them.
#include <windows.h>

#include <gtest/gtest.h>

#include "app/edit_rules.h"
#include "app/output_windows_win.h"
#include "app/shell_win.h"
#include "imgui.h"
#include "settings/paths.h"
#include "tests/support/program_win.h"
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

// An output window as the reconciliation makes one: layered, click-through,
// topmost, on its place and shown.
HWND RealOutput(int x, int y, int width, int height) {
    HWND w = CreateProjectionWindow();
    if (!w) return nullptr;
    SetClickThrough(w, true);
    SetWindowPos(w, HWND_TOPMOST, x, y, width, height, SWP_NOACTIVATE);
    ShowWindow(w, SW_SHOW);
    return w;
}

bool ClickThrough(HWND w) { return (GetWindowLongPtrW(w, GWL_EXSTYLE) & WS_EX_TRANSPARENT) != 0; }

// The X server's pointer at a screen point, and its left button.
bool XPointer(int x, int y, const char* button = nullptr) {
    std::string args = "mousemove " + std::to_string(x) + " " + std::to_string(y);
    if (button) args += std::string(" ") + button + " 1";
    return testprogram::XdoTool(args) == 0;
}

class EditInputTest : public ::testing::Test {
protected:
    HWND output = nullptr;
    HWND cover = nullptr;
    HWND other = nullptr;

    void SetUp() override {
        ASSERT_TRUE(RegisterProjectionClass(GetModuleHandleW(nullptr)));
        mainWindow = PlainWindow(L"edit control", 1200, 100, 300, 300, true, WS_EX_TOPMOST);
        output = RealOutput(kLeft, kTop, kWidth, kHeight);
        ASSERT_NE(output, nullptr);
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
        // The output in front, the cover still over it.
        SetWindowPos(cover, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        Pump();
    }
    void TearDown() override {
        Mouse(MOUSEEVENTF_LEFTUP);
        if (other) DestroyWindow(other);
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

// The outputs are made click-through; WindowFromPoint passes over a layered
// click-through window, so the edited output must lose the style before a
// press on it can grab, whichever way it was selected, and give it back when
// another output is selected or edit mode ends.
TEST_F(EditInputTest, TheEditedOutputTakesTheRealPointerAndOnlyIt) {
    if (!testprogram::UnderWine()) GTEST_SKIP() << "drives the X server's pointer";
    if (testprogram::XdoTool("version") != 0) GTEST_SKIP() << "xdotool is missing (tools/setup installs it)";
    other = RealOutput(kLeft, kTop + kHeight + 20, 300, 200);
    ASSERT_NE(other, nullptr);
    Channel second = NewChannel();
    second.outputWindow = other;
    g_app.channels.push_back(second);
    ASSERT_TRUE(ClickThrough(output));
    DestroyWindow(cover);  // nothing over corner 0 this time
    cover = nullptr;

    // Selected (as the phone, the Blending page or a reload would select it,
    // with no window message): the first turn hands it the mouse.
    const int cx = kLeft + 5, cy = kTop + 5;
    ASSERT_TRUE(XPointer(cx, cy));
    Frame();
    EXPECT_FALSE(ClickThrough(output));
    EXPECT_TRUE(ClickThrough(other));
    ASSERT_TRUE(XPointer(cx, cy, "mousedown"));
    Frame();
    ASSERT_EQ(g_app.draggedPoint, 0) << "the press reached the output";
    ASSERT_TRUE(XPointer(cx + 40, cy + 30));
    Frame();
    EXPECT_NEAR(g_app.channels[0].corners[0].x, -1.0f + 2.0f * 40.0f / kWidth, 1e-4f);
    ASSERT_TRUE(XPointer(cx + 40, cy + 30, "mouseup"));
    Frame();
    EXPECT_EQ(g_app.draggedPoint, -1);

    // The other output selected: the mouse moves over, the first lets it through.
    g_app.selectedChannel = 1;
    Frame();
    EXPECT_TRUE(ClickThrough(output));
    EXPECT_FALSE(ClickThrough(other));
    ASSERT_TRUE(XPointer(kLeft + 400, kTop + 300));
    Frame();
    POINT at{kLeft + 400, kTop + 300};
    EXPECT_NE(WindowFromPoint(at), output);

    // Out of edit mode every output lets the mouse through.
    g_app.editMode = false;
    Frame();
    EXPECT_TRUE(ClickThrough(output));
    EXPECT_TRUE(ClickThrough(other));
}

}  // namespace
