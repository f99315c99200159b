// What the panel asks of the Windows side and of units that are not part of
// the panel (windows, pop-ups, the shell). The panel's drawing is portable and
// runs headless in tests; the Windows side fills these at start-up. A null
// entry does nothing.
#pragma once

#include <functional>
#include <string>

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
    // Windows of other units, drawn every main-window frame.
    std::function<void()> drawSettingsPopup;       // the popup "SetupPopup"
    std::function<void()> drawRemoteControlModal;  // the pairing dialog
    std::function<void()> drawInputAdjustWindow;
    // The tray balloon (title, text: UTF-8); false when the shell refused it.
    std::function<bool(const std::string& title, const std::string& text)> showTrayBalloon;
    // Opens a web address with the shell's "open" verb; fire and forget.
    std::function<void(const char* address)> openWebAddress;
    // ---- end of main panel --------------------------------------------------
};

extern PanelSeams g_panelSeams;
