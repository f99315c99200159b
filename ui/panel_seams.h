// What the panel asks of the Windows side and of units that are not part of
// the panel (windows, pop-ups, the shell). The panel's drawing is portable and
// runs headless in tests; the Windows side fills these at start-up. A null
// entry does nothing (a null getter answers false, 0 or empty).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "settings/records.h"

#include "imgui.h"

// What the banner shows of the server notice, copied out of the notice unit's
// record while that record is active.
struct PanelNotice {
    bool active = false;
    std::string html;
    bool button1Show = false;
    std::string button1Label;
    std::string button1Action;
    bool button2Show = false;
    std::string button2Label;
    std::string button2Action;
    bool canClose = true;
    bool linkOpened = false;
};


struct PanelSeams {
    // ---- main panel ---------------------------------------------------------
    // Per-turn duties of the frame loop (run whether or not the panel is drawn).
    std::function<void()> drainRemoteCommands;     // the phone's queued commands, then its state document
    std::function<void()> setRemoteHandlers;       // registers the phone's command handler, once
    std::function<void()> watchCalibratorAndConfig;
    std::function<void()> updateOutputWindowStyles;
    // The server notice; null: never active.
    std::function<PanelNotice()> getServerNotice;
    std::function<void(const std::string& html)> renderNoticeHtml;   // inside the banner's "HtmlContent"
    std::function<void(const std::string& action)> handleNoticeAction;
    // The emergency switch's restore (outputs placed and shown, blend group set up, saved).
    std::function<void()> emergencyRestore;
    // The logo image; ImTextureID_Invalid when none is loaded.
    std::function<ImTextureID()> logoTexture;
    // The updater.
    std::function<bool()> isUpdateAvailable;
    std::function<bool()> isDownloading;
    std::function<float()> getUpdateProgress;  // 0..1
    std::function<std::string()> getLatestVersion;
    std::function<void()> startDownloadAndInstall;
    // The last download ended without starting the installer, and why (the
    // updater's status text).
    std::function<bool()> lastDownloadFailed;
    std::function<std::string()> getUpdateStatusText;
    // Windows of other units, drawn every main-window frame.
    std::function<void()> drawSettingsPopup;       // the popup "SetupPopup"
    std::function<void()> drawRemoteControlModal;  // the pairing dialog
    std::function<void()> drawInputAdjustWindow;
    // The tray balloon (title, text: UTF-8); false when the shell refused it.
    std::function<bool(const std::string& title, const std::string& text)> showTrayBalloon;
    // Opens a web address with the shell's "open" verb; fire and forget.
    std::function<void(const char* address)> openWebAddress;
    // ---- end of main panel --------------------------------------------------
    // ---- settings popup -----------------------------------------------------
    std::function<void()> startManualUpdateCheck;  // StartUpdateCheck(true)
    std::function<int32_t()> getUpdateState;       // 0 idle, 1 checking, 2 up to date, 3 downloading, 4 error
    std::function<void()> openRemoteModal;         // the pairing dialog opens next frame
    std::function<void()> requestReset;            // config.json deleted and the program relaunched after this turn
    // The save and open dialogs for a ".zqm" file; each opens and returns at
    // once, and the result reaches g_settingsPopup's status line on a later
    // frame, once the operator has chosen.
    std::function<void()> exportSettingsFile;
    std::function<void()> importSettingsFile;
    // ---- end of settings popup ----------------------------------------------
    // tabs: Monitoring, Mapping and Blending.
    std::function<void()> identifyMonitors;        // the numbered pop-ups on every monitor
    std::function<bool()> hasUndetectedDisplay;    // the displays are duplicated
    // Output windows can be hidden from screen capture (Windows 10 2004 and
    // later). Null counts as supported.
    std::function<bool()> captureExclusionSupported;
    std::function<void(Channel&)> hideOutputWindow;  // SW_HIDE of the channel's window
    // The channel's window placed on its output monitor and shown; only the
    // edited output takes the mouse (OutputClickThrough, app/edit_rules.h).
    std::function<void(Channel&)> showOutputWindow;
    std::function<void(bool clickThrough)> setProjectionWindowsClickThrough;
    std::function<void(bool on)> setStartWithWindows;
    // Ends edit mode's window side: the control window topmost, then hidden.
    std::function<void()> hideControlWindow;
    std::function<void(const char* event, const char* value)> logEvent;  // usage telemetry
    // The input-adjust window opened on channel `channel` (-2: the blend group).
    std::function<void(int32_t channel)> openInputAdjust;
    // The source picker's contents for one source, inside its popup; saves itself.
    std::function<void(Source& source)> drawSourcePicker;
    // The blend group's test image: the open-file dialog and the load; true
    // with the file name when an image was loaded. The Windows side answers
    // false at once and, once the dialog has closed and the image loaded,
    // sets blendPhotoName itself on a later frame.
    std::function<bool(std::string& fileName)> importBlendPhoto;
    std::function<bool()> blendPhotoLoaded;
    std::function<void()> removeBlendPhoto;
    // The calibration plug-in and its launch.
    std::function<std::string()> findCalibratorExe;  // empty: not installed
    std::function<int32_t()> pluginInstallState;     // 1..4 running, 5 done, 6 error
    std::function<float()> pluginProgress;           // 0..1
    std::function<std::string()> pluginStatusText;
    std::function<void()> startInstallCalibratorPlugin;
    std::function<void()> startPluginUpdateCheck;
    std::function<int32_t()> pluginVersionState;     // 2 current, 3 update available, 4 check failed
    std::function<void()> launchCalibrator;
    std::function<std::string()> calibratorLaunchRefusal;  // why the last launch did not start; empty: it did
    std::function<bool()> calibratorNeedsReinstall;  // the launch was refused as not the installed file
    // The notice's links: opening goes to the system's handler, and is only
    // asked for web addresses; the mark records that a link was followed.
    std::function<bool(const std::string&)> openNoticeAddress;
    std::function<void()> markNoticeLinkOpened;
};

extern PanelSeams g_panelSeams;

// Calls a seam when it is set: the result, or a default-made value.
template <typename R, typename... Args, typename... Given>
R CallSeam(const std::function<R(Args...)>& seam, Given&&... args) {
    if (!seam) return R();
    return seam(std::forward<Given>(args)...);
}

// The Windows side's entries (panel_seams_win.cpp), once at start-up.
void InstallWindowsPanelSeams();
