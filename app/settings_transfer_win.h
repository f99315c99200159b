// The settings popup's export and import on Windows: the file dialogs on
// their worker thread, then the decisions of settings_transfer.h on the main
// thread with the real files and outputs. The result goes to the popup's
// status line.
#pragma once

void StartSettingsExport();
void StartSettingsImport();
