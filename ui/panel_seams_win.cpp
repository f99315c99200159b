// The Windows side of the panel's seams that exist today: the shell's
// pop-ups and start-up record, the output windows, usage telemetry, the
// phone's edit target, the calibration plug-in and the test image's dialog. The other entries stay
// null until their units are in.
#include "ui/panel_seams.h"
#include "app/calibrator_watch_win.h"
#include "capture/still_images_win.h"

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "app/output_windows_win.h"
#include "app/shell_win.h"
#include "capture/camera_mf_win.h"
#include "capture/graphics_capture_win.h"
#include "capture/ndi_win.h"
#include "capture/spout_win.h"
#include "capture/stream_mf_win.h"
#include "capture/window_list_win.h"
#include "online/plugin_win.h"
#include "online/telemetry_win.h"
#include "settings/paths.h"
#include "ui/blend_photo_import_win.h"
#include "ui/source_picker.h"

void InstallWindowsPanelSeams() {
    PanelSeams& s = g_panelSeams;
    s.identifyMonitors = IdentifyMonitors;
    s.hasUndetectedDisplay = HasUndetectedDisplay;
    s.captureExclusionSupported = IsWindows10Build19041OrLater;
    s.hideOutputWindow = [](Channel& ch) { ShowWindow(static_cast<HWND>(ch.outputWindow), SW_HIDE); };
    s.showOutputWindow = [](Channel& ch) {
        PlaceChannelOutputWindow(ch);
        const HWND window = static_cast<HWND>(ch.outputWindow);
        ShowWindow(window, SW_SHOW);
        ApplyOutputClickThrough();
    };
    s.setProjectionWindowsClickThrough = SetProjectionWindowsClickThrough;
    s.setStartWithWindows = SetStartWithWindows;
    s.hideControlWindow = [] {
        SetWindowPos(mainWindow, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        ShowWindow(mainWindow, SW_HIDE);
    };
    s.logEvent = [](const char* event, const char* value) { LogEvent(event, value); };
    s.findCalibratorExe = [] { return WideToUtf8(FindCalibratorExe()); };
    s.pluginInstallState = [] { return static_cast<int32_t>(GetPluginInstallState()); };
    s.pluginProgress = GetPluginProgress;
    s.pluginStatusText = GetPluginStatusText;
    s.startInstallCalibratorPlugin = StartInstallCalibratorPlugin;
    s.startPluginUpdateCheck = StartPluginUpdateCheck;
    s.pluginVersionState = [] { return static_cast<int32_t>(GetPluginVersionState()); };
    s.launchCalibrator = LaunchCalibrator;
    s.calibratorLaunchRefusal = CalibratorLaunchRefusal;
    s.calibratorNeedsReinstall = CalibratorNeedsReinstall;
    s.importBlendPhoto = StartBlendPhotoImport;
    s.blendPhotoLoaded = [] { return GetBlendPhoto() != nullptr; };
    s.removeBlendPhoto = ReleaseBlendPhoto;

    SourcePickerFeeds picker;
    picker.listCameras = [] {
        std::vector<std::string> names;
        for (const std::wstring& name : EnumerateCameras()) names.push_back(WideToUtf8(name));
        return names;
    };
    picker.listWindows = ListCaptureWindows;
    picker.listSpoutSenders = ListSpoutSenders;
    picker.listNdiSources = ListNdiSources;
    picker.ndiAvailable = IsNdiAvailable;
    picker.windowCaptureSupported = IsGraphicsCaptureSupported;
    picker.streamState = GetNetworkStreamState;
    SetSourcePickerFeeds(std::move(picker));
    s.drawSourcePicker = DrawSourcePicker;
}
