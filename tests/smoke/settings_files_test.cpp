// The settings popup's export and import in the real program, driven with the
// X server's pointer: the file dialog answered through its test hook while
// the outputs keep presenting (a stream that changes colour, read back from
// monitor 1), a broken file refused with the running settings kept, a good
// file imported with a dated backup of the previous ones. Screenshots of the popup go to results/ for a person to look at.
#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "settings/paths.h"
#include "tests/support/files_win.h"
#include "tests/support/program_win.h"
#include "tests/support/screen_win.h"
#include "tests/support/monitors_win.h"

namespace {

using namespace testprogram;
using namespace testscreen;
using testfiles::ReadBytes;
using testfiles::WriteBytes;

std::wstring FullPath(const wchar_t* name) {
    wchar_t buf[MAX_PATH];
    const DWORD n = GetFullPathNameW(name, MAX_PATH, buf, nullptr);
    return n > 0 && n < MAX_PATH ? std::wstring(buf, n) : std::wstring(name);
}

bool Shot(const std::string& name, HWND window) { return SaveScreenshot(name, ClientOnScreen(window)); }

void MoveTo(POINT screen) {
    ASSERT_EQ(XdoTool("mousemove " + std::to_string(screen.x) + " " + std::to_string(screen.y)), 0);
}

void Click(HWND window, POINT client) {
    ClientToScreen(window, &client);
    MoveTo(client);
    Sleep(250);
    ASSERT_EQ(XdoTool("click 1"), 0);
}

// The gear of the header: the centre of the pixels in its idle colour in the
// top right of the panel.
bool GearCentre(const Screen& s, POINT& at) {
    long sx = 0, sy = 0, n = 0;
    for (int y = 0; y < 70 && y < s.height; ++y)
        for (int x = s.width / 2; x < s.width; ++x)
            if (Near(s.At(x, y), {150, 160, 175}, 8)) {
                sx += x;
                sy += y;
                ++n;
            }
    if (n < 20) return false;
    at = {sx / n, sy / n};
    return true;
}

// The rectangle where two grabs differ.
RECT Changed(const Screen& a, const Screen& b) {
    RECT r{b.width, b.height, -1, -1};
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x)
            if (!Near(a.At(x, y), b.At(x, y), 4)) {
                r.left = std::min<LONG>(r.left, x);
                r.top = std::min<LONG>(r.top, y);
                r.right = std::max<LONG>(r.right, x);
                r.bottom = std::max<LONG>(r.bottom, y);
            }
    return r;
}

// The centres of the full-width buttons of the popup, top to bottom: runs of
// the button colour down a column right of the language combo.
std::vector<POINT> PopupButtons(const Screen& s, const RECT& popup) {
    std::vector<POINT> found;
    const int x = popup.left + 250;
    int run = 0;
    for (int y = popup.top; y <= popup.bottom + 1 && y < s.height; ++y) {
        const bool button = y <= popup.bottom && Near(s.At(x, y), {22, 55, 94}, 6);
        if (button) {
            ++run;
        } else {
            if (run >= 10) found.push_back({x, y - run / 2 - 1});
            run = 0;
        }
    }
    return found;
}

// The dialog's test hook: the program announces an open dialog in
// HOOK.open and takes HOOK, written in one step, as the operator's answer.
struct DialogHook {
    std::wstring answer = FullPath(L"settings-dialog-answer.txt");
    std::wstring open = answer + L".open";
    DialogHook() {
        DeleteFileW(answer.c_str());
        DeleteFileW(open.c_str());
        SetEnvironmentVariableW(L"OSTREL_TEST_FILE_DIALOG", answer.c_str());
    }
    ~DialogHook() {
        SetEnvironmentVariableW(L"OSTREL_TEST_FILE_DIALOG", nullptr);
        DeleteFileW(answer.c_str());
        DeleteFileW(open.c_str());
    }
    // What the open dialog announced (kind, line break, preset name), or empty.
    std::string WaitOpen(DWORD ms = 5000) const {
        std::string text;
        WaitFor([&] { return !(text = ReadBytes(open)).empty(); }, ms);
        return text;
    }
    // Clicks the button until its dialog announces itself (a click on a busy
    // machine can arrive before the panel has seen the pointer over it; a
    // second dialog is never started while one is open).
    std::string ClickForDialog(HWND control, POINT button, POINT away) const {
        std::string text;
        for (int attempt = 0; attempt < 3 && text.empty(); ++attempt) {
            Click(control, button);
            MoveTo(away);
            text = WaitOpen(3000);
        }
        return text;
    }
    void Answer(const std::wstring& path) const {
        const std::wstring temp = answer + L".tmp";
        ASSERT_TRUE(WriteBytes(temp, WideToUtf8(path)));
        ASSERT_TRUE(MoveFileExW(temp.c_str(), answer.c_str(), MOVEFILE_REPLACE_EXISTING));
        ASSERT_TRUE(WaitFor([&] { return GetFileAttributesW(answer.c_str()) == INVALID_FILE_ATTRIBUTES; }, 5000))
            << "the program did not take the answer";
    }
};

std::vector<std::wstring> ImportBackups() {
    return testfiles::NamesMatching(AppDataPath(L"config-antes-do-load-*.zqm"));
}

void DeleteImportBackups() {
    for (const std::wstring& name : ImportBackups()) DeleteFileW(AppDataPath(name).c_str());
}

// Channel 0 shows a stream whose picture takes turns between two colours
// every half second (media_clips/blink.avi), so that an output that goes on
// presenting shows both within a second or two.
const Rgb kBlinkRed{0xC8, 0x32, 0x14}, kBlinkBlue{0x1E, 0x50, 0xDC};

std::string BlinkUrl() {
    const std::string port = ReadBytes(L"media_clips\\port");
    return "http://127.0.0.1:" + port.substr(0, port.find_first_of("\r\n")) + "/blink.avi";
}

// Both colours seen at monitor 1's pixel (x, y) within ms.
bool KeepsPresenting(int x, int y, DWORD ms) {
    bool red = false, blue = false;
    return WaitFor([&] {
        const Screen s = GrabScreenRect(kW + x, y, 1, 1);
        if (s.width != 1) return false;
        red = red || Near(s.At(0, 0), kBlinkRed, 40);
        blue = blue || Near(s.At(0, 0), kBlinkBlue, 40);
        return red && blue;
    }, ms);
}

std::string Settings(int language, const std::string& cornersX) {
    return "{\"language\": " + std::to_string(language) +
           ", \"channels\": [{\"captureMonitor\": 0, \"outputMonitor\": 1, \"sources\": [{\"type\": 4, \"address\": \"" +
           BlinkUrl() + "\"}]" + cornersX + "}]}";
}

// Opens the panel and its settings popup; the popup's full-width buttons
// (remote control, update check, export, import, reset) and a place for the
// pointer away from the window.
void OpenSettingsPopup(HWND control, std::vector<POINT>& buttons, POINT& away) {
    PostMessageW(control, WM_COMMAND, kCmdOpenPanel, 0);
    ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(control) != FALSE; }, 5000));
    Sleep(1500);
    RECT frame{};
    GetWindowRect(control, &frame);
    away = POINT{frame.left > 200 ? frame.left - 100 : frame.right + 100, frame.bottom - 20};
    const Screen closed = GrabClient(control);
    POINT gear{};
    ASSERT_TRUE(GearCentre(closed, gear));
    // The first click may only bring the window to the front.
    Screen opened;
    RECT popup{};
    for (int attempt = 0; attempt < 3 && popup.right - popup.left < 250; ++attempt) {
        Click(control, gear);
        MoveTo(away);
        WaitFor([&] {
            opened = GrabClient(control);
            popup = Changed(closed, opened);
            return popup.right - popup.left >= 250;
        }, 3000);
    }
    Sleep(500);
    opened = GrabClient(control);
    popup = Changed(closed, opened);
    EXPECT_TRUE(Shot("settings_popup", control));
    ASSERT_GT(popup.right - popup.left, 250) << "the settings popup did not open";
    buttons = PopupButtons(opened, popup);
    // Remote control, update check, export, import, reset.
    ASSERT_EQ(buttons.size(), 5u);
}

class SettingsFilesEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (!UnderWine()) GTEST_SKIP() << "drives the X server's pointer";
        if (XdoTool("version") != 0) GTEST_SKIP() << "xdotool missing";
        OSTREL_NEED_TWO_MONITORS(GetSystemMetrics(SM_CMONITORS) >= 2);
        if (ReadBytes(L"media_clips\\port").empty()) GTEST_SKIP() << "media_clips/port missing: run through ctest";
        CreateDirectoryW(L"results", nullptr);
    }

    // The program on one stream channel, its outputs presenting, with the
    // settings popup open.
    void StartWithThePopupOpen(Program& program) {
        ASSERT_TRUE(WriteBytes(AppDataPath(L"config.json"), Settings(1, "")));
        control = StartFirst(program);
        ASSERT_NE(control, nullptr);
        ASSERT_TRUE(KeepsPresenting(960, 540, 30000)) << "monitor 1 never showed the stream";
        OpenSettingsPopup(control, buttons, away);
        ASSERT_EQ(buttons.size(), 5u);
    }

    HWND control = nullptr;
    std::vector<POINT> buttons;
    POINT away{};
};

TEST_F(SettingsFilesEndToEnd, ExportAndImportThroughTheDialogWhileTheOutputsPresent) {
    DeleteImportBackups();
    const std::wstring exported = FullPath(L"exported.zqm"), broken = FullPath(L"broken.zqm"),
                       good = FullPath(L"good.zqm");
    DeleteFileW(exported.c_str());

    DialogHook hook;
    Program program;
    ASSERT_NO_FATAL_FAILURE(StartWithThePopupOpen(program));
    const POINT exportButton = buttons[2], importButton = buttons[3];

    // Export; the dialog is held open while the outputs are watched.
    const std::string announced = hook.ClickForDialog(control, exportButton, away);
    EXPECT_EQ(announced, "save\nOstrelDareda.zqm");
    EXPECT_TRUE(KeepsPresenting(960, 540, 5000)) << "the outputs froze while the dialog was open";
    hook.Answer(exported);
    ASSERT_TRUE(WaitFor([&] { return !ReadBytes(exported).empty(); }, 5000));
    const std::string saved = ReadBytes(AppDataPath(L"config.json"));
    EXPECT_EQ(ReadBytes(exported), saved) << "the export is the settings file as saved";
    Sleep(500);
    EXPECT_TRUE(Shot("settings_popup_exported", control));

    // A file larger than any settings file, picked by mistake (here a settings
    // document padded with blanks past 16 MiB): refused before it is read,
    // while the outputs go on. The next dialog opens only once this import is
    // over, so the checks after the broken file below cover it too.
    const std::wstring huge = FullPath(L"huge.zqm");
    ASSERT_TRUE(WriteBytes(huge, Settings(0, "") + std::string((16u << 20) + 1, ' ')));
    EXPECT_EQ(hook.ClickForDialog(control, importButton, away), "open\n");
    hook.Answer(huge);
    EXPECT_TRUE(KeepsPresenting(960, 540, 5000)) << "the outputs froze over the large file";

    // A broken file is refused: config.json and the live setup stay.
    ASSERT_TRUE(WriteBytes(broken, R"({"language": 0, "channels": [{"captureMonitor": 0,)"));
    EXPECT_EQ(hook.ClickForDialog(control, importButton, away), "open\n");
    hook.Answer(broken);
    Sleep(1000);
    EXPECT_EQ(ReadBytes(AppDataPath(L"config.json")), saved);
    EXPECT_TRUE(ImportBackups().empty()) << "nothing was set aside for a refused file";
    EXPECT_TRUE(KeepsPresenting(960, 540, 5000)) << "the running channel was kept";
    EXPECT_TRUE(Shot("settings_popup_refused", control));
    DeleteFileW(huge.c_str());

    // A good file: the previous settings kept as a dated copy, the file
    // copied over config.json and projecting at once.
    const std::string imported = Settings(0, R"(,
        "corners": [{"x": 0.0, "y": 1.0, "u": 0.0, "v": 0.0}, {"x": 1.0, "y": 1.0, "u": 1.0, "v": 0.0},
                    {"x": 1.0, "y": -1.0, "u": 1.0, "v": 1.0}, {"x": 0.0, "y": -1.0, "u": 0.0, "v": 1.0}])");
    ASSERT_TRUE(WriteBytes(good, imported));
    EXPECT_EQ(hook.ClickForDialog(control, importButton, away), "open\n");
    hook.Answer(good);
    EXPECT_TRUE(WaitFor([&] { return ReadBytes(AppDataPath(L"config.json")) == imported; }, 5000));
    const std::vector<std::wstring> backups = ImportBackups();
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(ReadBytes(AppDataPath(backups[0])), saved);
    // The imported corners put the picture in monitor 1's right half only.
    EXPECT_TRUE(WaitFor([] { return Near(GrabScreenRect(kW + 480, 540, 1, 1).At(0, 0), kBlack, 24); }, 8000))
        << "the imported settings were not applied live";
    EXPECT_TRUE(KeepsPresenting(1440, 540, 8000)) << "the imported channel does not project";
    Sleep(300);
    EXPECT_TRUE(Shot("settings_popup_imported", control));

    PostMessageW(control, WM_COMMAND, kCmdQuit, 0);
    EXPECT_EQ(program.WaitExit(10000), 0u);
    DeleteFileW(exported.c_str());
    DeleteFileW(broken.c_str());
    DeleteFileW(good.c_str());
    DeleteImportBackups();
    DeleteFileW(AppDataPath(L"config.json").c_str());
}

// Without the hook: the real open dialog, owned by the control window, while
// the outputs go on presenting; cancelled, it changes nothing; a name typed
// into it is imported.
TEST_F(SettingsFilesEndToEnd, TheRealDialogLeavesTheOutputsPresenting) {
    Program program;
    ASSERT_NO_FATAL_FAILURE(StartWithThePopupOpen(program));
    const std::string before = ReadBytes(AppDataPath(L"config.json"));
    auto OpenDialog = [&] {
        HWND dialog = nullptr;
        for (int attempt = 0; attempt < 3 && !dialog; ++attempt) {
            Click(control, buttons[3]);
            MoveTo(away);
            WaitFor([&] {
                dialog = FindWindowW(L"#32770", nullptr);
                return dialog && IsWindowVisible(dialog) && GetWindow(dialog, GW_OWNER) == control;
            }, 4000);
            if (dialog && GetWindow(dialog, GW_OWNER) != control) dialog = nullptr;
        }
        return dialog;
    };
    HWND dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr) << "no open dialog owned by the control window";
    Sleep(500);
    UnixCommand("import -window root -resize 50% results/settings_open_dialog.png");
    EXPECT_TRUE(KeepsPresenting(960, 540, 5000)) << "the outputs froze while the dialog was open";
    PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(dialog) && IsWindowEnabled(control); }, 5000));
    Sleep(500);
    EXPECT_EQ(ReadBytes(AppDataPath(L"config.json")), before) << "a cancelled dialog changes nothing";
    EXPECT_TRUE(ImportBackups().empty());

    // A file name typed into the dialog's name field, then its Open button.
    const std::wstring good = FullPath(L"typed.zqm");
    const std::string imported = Settings(0, "");
    ASSERT_TRUE(WriteBytes(good, imported));
    dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    constexpr int kFileNameField = 0x47C;
    ASSERT_TRUE(SetDlgItemTextW(dialog, kFileNameField, good.c_str()));
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(WaitFor([&] { return ReadBytes(AppDataPath(L"config.json")) == imported; }, 8000));
    EXPECT_EQ(ImportBackups().size(), 1u);
    DeleteImportBackups();
    DeleteFileW(good.c_str());
    PostMessageW(control, WM_COMMAND, kCmdQuit, 0);
    EXPECT_EQ(program.WaitExit(10000), 0u);
    DeleteFileW(AppDataPath(L"config.json").c_str());
}

}  // namespace
