// The OS side of direct editing on the outputs: reads the key and mouse
// state, the cursor over the edited output and the windows in front into an
// EditInput record once per frame, and captures and releases the mouse for a
// drag. The editing rules are app/edit_rules.cpp. Main thread only.
#include <windows.h>

#include "app/edit_rules.h"
#include "app/output_windows_win.h"
#include "app/shell_win.h"
#include "imgui.h"
#include "settings/config_file.h"

namespace {

bool AsyncDown(int key) { return (GetAsyncKeyState(key) & 0x8000) != 0; }
bool ThreadDown(int key) { return (GetKeyState(key) & 0x8000) != 0; }

void CaptureMouse(void* window) { SetCapture(static_cast<HWND>(window)); }
void ReleaseMouse() { ReleaseCapture(); }

EditInput ReadEditInput(HWND window) {
    EditInput in;
    in.ctrl = ThreadDown(VK_CONTROL);
    in.shift = ThreadDown(VK_SHIFT);
    in.z = AsyncDown('Z');
    in.del = AsyncDown(VK_DELETE);
    in.p = AsyncDown('P');
    for (int i = 0; i < 9; ++i) in.digits[static_cast<size_t>(i)] = AsyncDown('1' + i);
    in.left = AsyncDown(VK_LEFT);
    in.right = AsyncDown(VK_RIGHT);
    in.up = AsyncDown(VK_UP);
    in.down = AsyncDown(VK_DOWN);
    in.mouseDown = AsyncDown(VK_LBUTTON);
    // A text field of the panel keeps its keys ("p" in an address, digits, Delete).
    in.keyboardTaken = ImGui::GetCurrentContext() != nullptr && ImGui::GetIO().WantCaptureKeyboard;
    in.foreground = GetForegroundWindow();
    in.controlWindow = mainWindow;
    in.nowMs = GetTickCount64();
    POINT screen{};
    if (window && GetCursorPos(&screen)) {
        in.windowUnderCursor = WindowFromPoint(screen);
        POINT client = screen;
        ScreenToClient(window, &client);
        RECT r{};
        GetClientRect(window, &r);
        in.cursorX = client.x;
        in.cursorY = client.y;
        in.clientW = r.right - r.left;
        in.clientH = r.bottom - r.top;
    }
    return in;
}

}  // namespace

void UndoSwap() { UndoSwap(SaveSettings); }

void UndoSwapFor(const std::string& key, std::vector<MapPoint>* points) { UndoSwapFor(key, points, SaveSettings); }

void HandleProjectionEditInput() {
    // Whatever changed the edit mode or the selection since the last turn
    // (the panel, the phone, a reload), the edited output takes the mouse
    // before its cursor is read.
    ApplyOutputClickThrough();
    if (!g_app.editMode || g_app.channels.empty()) return;
    EditSteps steps;
    steps.save = SaveSettings;
    steps.captureMouse = CaptureMouse;
    steps.releaseMouse = ReleaseMouse;
    HandleProjectionEditInput(ReadEditInput(static_cast<HWND>(EditWindow())), steps);
}
