// The calibration program's launch and watch, decided without a window: when
// to pause every output, when the settings file is reloaded, and the reload
// itself (the new file parsed aside first, swapped in only when it reads).
// The process, the window search, the file and the output windows come in as
// CalibratorWatchSteps from calibrator_watch_win.cpp. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/output_sync.h"
#include "settings/records.h"

// A calibration program window that this program did not start was seen and
// its pause is in force. (projectionPaused: app/frame_plan.h.)
extern bool calibratorSeenOutside;

// A changed settings file is read only once its stamp has held this long, so
// that a file still being written is not taken.
inline constexpr uint64_t kConfigStableMs = 500;

enum class OwnCalibrator {
    None,     // no process of ours is held
    Running,  // still active
    Ended,    // it ended; its handle is closed and forgotten
};

struct CalibratorWatchSteps {
    std::function<OwnCalibrator()> ownProcess;
    std::function<bool()> outsideWindow;  // a top-level window of class "OstrelCalibrator"
    std::function<uint64_t()> configStamp;
    std::function<uint64_t()> nowMs;
    // The whole settings file; false when it cannot be read.
    std::function<bool(std::string& text)> readConfig;
    std::function<void()> hideOutputs;
    std::function<void()> clickThroughOutputs;
    std::function<void(Channel&)> showOutput;  // SW_SHOW
    OutputSyncSteps output;                    // destroy and reconcile
    std::function<void()> syncOutputs;         // SyncChannelsWithMonitors
    std::function<void()> setupBlend;          // SetupBlendSurround
    std::function<void(const std::string& type, const std::string& detail)> logEvent;
    // A settings text kept as a dated copy in the application-data folder;
    // the copy's name, empty when it could not be written.
    std::function<std::string(const std::string& text)> setAside;
    // config.json itself kept as a dated copy, as the start keeps a file that
    // does not load; the copy's name, empty when none could be made.
    std::function<std::string()> setAsideBroken;
};

// A reload asked for and waiting for the file to settle.
struct PendingReload {
    bool pending = false;
    bool fromCalibrator = false;  // the outputs stay paused until it is done
    uint64_t stamp = 0;           // the stamp last seen
    uint64_t since = 0;           // when it was first seen
};
extern PendingReload g_pendingReload;

// The command line of the calibration program at `path`: the path in double
// quotes. False for a path that is not absolute, holds a quote or a control
// character, or whose file name is not a bare ".exe" name.
bool CalibratorCommandLine(const std::wstring& path, std::wstring& commandLine);

// The copy in the user's plug-in folder (which the user, and so any program,
// can write to) starts only as it was installed; the program's own plug-in
// folder is not. True when `exe` lies directly in `userPluginsFolder`.
bool CalibratorNeedsInstallCheck(const std::wstring& exe, const std::wstring& userPluginsFolder);
inline constexpr const char* kCalibratorChangedText =
    "OstrelCalibrator recusado: o arquivo mudou desde a instalacao - reinstale o plugin";
inline constexpr const char* kCalibratorRecordedText =
    "OstrelCalibrator instalado antes do registro de instalacao - registro criado agora";
inline constexpr const char* kCalibratorInstallingText =
    "OstrelCalibrator nao aberto: instalacao do plugin em andamento";

// After the calibration program was started: the usage event, the pause,
// edit mode off, the outputs click-through and hidden, the log line.
void CalibratorStarted(const CalibratorWatchSteps& steps);

// One watch step.
void CalibratorWatchStep(const CalibratorWatchSteps& steps);

enum class ReloadResult {
    Loaded,
    Unchanged,  // the file did not read or parse: the current settings stay
    Deferred,   // the file changed while it was read: asked for again
};

// Reads the file aside and, when it parses, rebuilds every channel from it;
// either way the pause ends, this program's saves are let through again and
// the outputs are shown. A file that does not parse is kept as a copy and the
// current settings are written over it; one that is there but cannot be read
// is left alone and read again later (g_configHealth). `stamp` is the file's stamp as read; a reload that
// does not come from the calibration program logs the outside change.
ReloadResult ReloadSettingsFile(const CalibratorWatchSteps& steps, uint64_t stamp, bool fromCalibrator = true);

// The watch's state back to a fresh start (tests).
void ResetCalibratorWatch();
