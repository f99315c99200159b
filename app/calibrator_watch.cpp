#include "app/calibrator_watch.h"

#include <algorithm>
#include <utility>

#include "app/frame_plan.h"
#include "app/settings_swap.h"
#include "online/plugin_install.h"
#include "settings/config_file.h"
#include "settings/config_health.h"
#include "settings/log.h"
#include "settings/settings_text.h"
#include "ui/language.h"

bool calibratorSeenOutside = false;
PendingReload g_pendingReload;

namespace {

// The end of a reload, whichever way it went: the pause ends, every ready
// output shows, and this program may save again. A save held back during a
// calibration run goes to the file now, as the live settings are still the
// operator's (a loaded file has let the saves through before its swap).
void ResumeProjection(const CalibratorWatchSteps& steps, uint64_t stamp) {
    projectionPaused = false;
    lastConfigStamp = stamp;
    const bool heldBack = g_configSaveHold.heldBack;
    g_configSaveHold = ConfigSaveHold{};
    if (heldBack) steps.output.save();
    for (Channel& ch : g_app.channels)
        if (ch.outputReady && ch.outputWindow) steps.showOutput(ch);
}

// A calibration run has begun: its file must not be overwritten until read.
void HoldSaves() { g_configSaveHold.holding = true; }

void AskReload(const CalibratorWatchSteps& steps, bool fromCalibrator) {
    steps.logEvent("calibrador", "fechado (calibracao concluida ou cancelada)");
    g_pendingReload.pending = true;
    g_pendingReload.fromCalibrator = g_pendingReload.fromCalibrator || fromCalibrator;
    g_pendingReload.stamp = steps.configStamp();
    g_pendingReload.since = steps.nowMs();
}

// The waiting reload runs once the stamp has held for kConfigStableMs and
// has not changed while the file was read.
void RunPendingReload(const CalibratorWatchSteps& steps) {
    PendingReload& p = g_pendingReload;
    const uint64_t stamp = steps.configStamp();
    const uint64_t now = steps.nowMs();
    if (stamp != p.stamp) {
        p.stamp = stamp;
        p.since = now;
        return;
    }
    // A calibration run that ended without writing the file (cancelled)
    // leaves the stamp of this program's last save or load: the live
    // settings are still the operator's, and the saves held back meanwhile
    // go to the file now. (Held saves leave the stamp alone, so a file the
    // calibration program did write never matches it.)
    if (p.fromCalibrator && stamp == lastConfigStamp) {
        p = PendingReload{};
        Log("INFO", "Calibrator fechou sem alterar config.json - projecao retomada");
        ResumeProjection(steps, stamp);
        return;
    }
    // A change from outside that this program's own save has since replaced.
    if (!p.fromCalibrator && stamp != 0 && stamp == lastConfigStamp) {
        p = PendingReload{};
        if (projectionPaused && !calibratorSeenOutside) ResumeProjection(steps, stamp);
        return;
    }
    if (now - p.since < kConfigStableMs) return;
    const bool fromCalibrator = p.fromCalibrator;
    p = PendingReload{};
    ReloadSettingsFile(steps, stamp, fromCalibrator);
}

// The file was there but did not read at start (or at a reload): every save
// is kept from it, and it is tried again every couple of seconds. Once it
// reads it is loaded as the start would have loaded it.
void RetryUnreadFile(const CalibratorWatchSteps& steps) {
    const uint64_t now = steps.nowMs();
    if (!ConfigReadRetryDue(now)) return;
    const uint64_t stamp = steps.configStamp();
    std::string text;
    if (!steps.readConfig(text)) {
        if (stamp != 0 || steps.configStamp() != 0) return;
        // Gone meanwhile: there is nothing left to keep, the saves go through.
        NoteConfigRead(ConfigReadResult::Absent, now);
        Log("INFO", "config.json nao existe mais - a configuracao atual sera gravada");
        return;
    }
    if (steps.configStamp() != stamp) return;  // still being written: the next try takes it
    Log("INFO", "config.json pode ser lido agora - carregando a configuracao salva");
    ScratchSettings s = ParseSettingsAside(text);
    if (s.outcome == SettingsLoadOutcome::Failed && steps.setAsideBroken) steps.setAsideBroken();
    // The loaded state is what the file holds, taken before the reconciliation,
    // whose saves then go through as at start.
    auto syncOutputs = [&steps, now] {
        NoteConfigRead(ConfigReadResult::Whole, now);
        if (!BuildSettingsText(g_configHealth.textInFile)) g_configHealth.textInFile.clear();
        if (steps.syncOutputs) steps.syncOutputs();
    };
    SwapInSettings(std::move(s), SettingsSwapSteps{steps.output, syncOutputs, steps.setupBlend});
    lastConfigStamp = steps.configStamp();
}

}  // namespace

bool CalibratorCommandLine(const std::wstring& path, std::wstring& commandLine) {
    const bool drive = path.size() >= 3 && ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
                       path[1] == L':' && (path[2] == L'\\' || path[2] == L'/');
    const bool unc = path.size() >= 3 && path[0] == L'\\' && path[1] == L'\\';
    if (!drive && !unc) return false;
    for (wchar_t c : path)
        if (c < 0x20 || c == L'"') return false;
    const size_t cut = path.find_last_of(L"\\/");
    const std::wstring name = path.substr(cut + 1);
    // The name rule is the plug-in's; characters beyond ASCII play no part in it.
    std::string narrow;
    for (wchar_t c : name) narrow += c < 0x80 ? static_cast<char>(c) : 'x';
    std::string lower = narrow;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    if (!IsBareFileName(narrow) || lower.size() <= 4 || lower.compare(lower.size() - 4, 4, ".exe") != 0) return false;
    commandLine = L"\"" + path + L"\"";
    return true;
}

bool CalibratorNeedsInstallCheck(const std::wstring& exe, const std::wstring& userPluginsFolder) {
    if (userPluginsFolder.empty()) return false;
    const size_t cut = exe.find_last_of(L"\\/");
    if (cut == std::wstring::npos || cut != userPluginsFolder.size()) return false;
    auto lower = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; };
    for (size_t i = 0; i < cut; ++i) {
        const wchar_t a = exe[i] == L'/' ? L'\\' : lower(exe[i]);
        const wchar_t b = userPluginsFolder[i] == L'/' ? L'\\' : lower(userPluginsFolder[i]);
        if (a != b) return false;
    }
    return true;
}

void CalibratorStarted(const CalibratorWatchSteps& steps) {
    steps.logEvent("calibrador", "aberto");
    projectionPaused = true;
    HoldSaves();
    g_app.editMode = false;
    steps.clickThroughOutputs();
    steps.hideOutputs();
    Log("INFO", "OstrelCalibrator aberto - mapeamento/projecao pausados");
}

void CalibratorWatchStep(const CalibratorWatchSteps& steps) {
    switch (steps.ownProcess()) {
        case OwnCalibrator::Running:
            return;
        case OwnCalibrator::Ended:
            AskReload(steps, true);
            RunPendingReload(steps);
            return;
        case OwnCalibrator::None:
            break;
    }
    if (steps.outsideWindow()) {
        if (calibratorSeenOutside) return;
        calibratorSeenOutside = true;
        projectionPaused = true;
        HoldSaves();
        steps.hideOutputs();
        Log("INFO",
            "OstrelCalibrator aberto POR FORA - projecao pausada (evita calibrar em cima do mapeamento atual)");
        return;
    }
    if (calibratorSeenOutside) {
        calibratorSeenOutside = false;
        AskReload(steps, true);
        RunPendingReload(steps);
        return;
    }
    if (g_pendingReload.pending) {
        RunPendingReload(steps);
        return;
    }
    if (g_configHealth.unread) {
        RetryUnreadFile(steps);
        return;
    }
    const uint64_t stamp = steps.configStamp();
    if (stamp == 0 || lastConfigStamp == 0 || stamp == lastConfigStamp) {
        lastConfigStamp = stamp;
        return;
    }
    calibratorSeenOutside = false;
    AskReload(steps, false);
}

ReloadResult ReloadSettingsFile(const CalibratorWatchSteps& steps, uint64_t stamp, bool fromCalibrator) {
    std::string text;
    const bool read = steps.readConfig(text);
    // Written to while it was read: wait for it to settle again, still as the
    // reload it was (a calibration run's keeps the pause and the held saves).
    if (read && steps.configStamp() != stamp) {
        g_pendingReload.pending = true;
        g_pendingReload.fromCalibrator = g_pendingReload.fromCalibrator || fromCalibrator;
        g_pendingReload.stamp = steps.configStamp();
        g_pendingReload.since = steps.nowMs();
        return ReloadResult::Deferred;
    }
    if (!fromCalibrator) Log("INFO", "config.json mudou por fora - recarregando (sem precisar reabrir o app)");
    Log("INFO", "Calibrator fechou - recarregando config e retomando projecao...");
    ScratchSettings s;
    if (read) s = ParseSettingsAside(text);
    if (!read || s.outcome == SettingsLoadOutcome::Failed) {
        Log("WARN", "config.json invalido ou incompleto - configuracao atual mantida");
        if (!read) {
            // Held by another program: what it holds may be the calibration,
            // so it is read again later and nothing replaces it meanwhile.
            if (stamp != 0) NoteConfigRead(ConfigReadResult::Failed, steps.nowMs());
        } else {
            // Kept as the start would keep it, then the live settings written
            // over it: otherwise the next start would find only the broken file.
            NoteConfigRead(ConfigReadResult::Whole, steps.nowMs());
            const std::string copy = steps.setAsideBroken ? steps.setAsideBroken() : std::string();
            g_configHealth.brokenReplaced = true;
            g_configHealth.brokenCopy = copy;
            g_configHealth.textInFile.clear();
            g_configSaveHold.heldBack = true;  // ResumeProjection writes it
            Log("WARN", "config.json invalido substituido pela configuracao atual");
        }
        ResumeProjection(steps, stamp);
        return ReloadResult::Unchanged;
    }
    NoteConfigRead(ConfigReadResult::Whole, steps.nowMs());

    // What the operator changed while the calibration program ran gives way
    // to what it measured, but is kept in a copy that can be imported.
    if (g_configSaveHold.heldBack) {
        std::string mine;
        const std::string name = BuildSettingsText(mine) ? steps.setAside(mine) : std::string();
        if (!name.empty())
            Log("WARN", "Alteracoes feitas durante a calibracao guardadas em " + name +
                            " (a calibracao foi carregada)");
        else
            Log("WARN", "Nao foi possivel guardar as alteracoes feitas durante a calibracao");
    }
    // The rebuilt state may save again (a channel for a monitor the file lacks).
    g_configSaveHold = ConfigSaveHold{};
    SwapInSettings(std::move(s), SettingsSwapSteps{steps.output, steps.syncOutputs, steps.setupBlend});
    // A save during the rebuild recorded its own stamp; otherwise the file's.
    ResumeProjection(steps, steps.configStamp());
    return ReloadResult::Loaded;
}

void ResetCalibratorWatch() {
    calibratorSeenOutside = false;
    g_configHealth = ConfigFileHealth{};
    g_pendingReload = PendingReload{};
    g_configSaveHold = ConfigSaveHold{};
}
