/*
 * Keeps g_configHealth up to date: reads and saves report how they ended, and a save asks
 * DecideConfigSave first. A Failed read sets unread, and it stays set until a Whole or Absent one.
 */
#include "settings/config_health.h"

#include "settings/settings_text.h"

ConfigFileHealth g_configHealth;

void NoteConfigRead(ConfigReadResult result, uint64_t nowMs) {
    const bool wasUnread = g_configHealth.unread;
    g_configHealth.unread = result == ConfigReadResult::Failed;
    // Only the first failure sets the time; later ones keep what ConfigReadRetryDue has already
    // moved on.
    if (g_configHealth.unread && !wasUnread) g_configHealth.nextReadMs = nowMs + kConfigReadRetryMs;
    // What a new read finds replaces what the panel said of an older file.
    if (result == ConfigReadResult::Whole) {
        g_configHealth.brokenReplaced = false;
        g_configHealth.brokenCopy.clear();
    }
}

bool ConfigReadRetryDue(uint64_t nowMs) {
    if (!g_configHealth.unread || nowMs < g_configHealth.nextReadMs) return false;
    g_configHealth.nextReadMs = nowMs + kConfigReadRetryMs;
    return true;
}

ConfigSaveVerdict DecideConfigSave() {
    // Asked first because it also records the held-back save, even while the file is unread.
    if (HoldBackConfigSave()) return ConfigSaveVerdict::HeldBack;
    if (g_configHealth.unread) return ConfigSaveVerdict::KeepUnreadFile;
    return ConfigSaveVerdict::Write;
}

void NoteConfigSaveResult(bool written) { g_configHealth.saveFailed = !written; }
