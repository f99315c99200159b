// The settings popup's export and import on Windows: the file dialogs on
// their worker thread, then the decisions of settings_transfer.h on the main
// thread with the real files and outputs. The result goes to the popup's
// status line.
#pragma once

#include "app/settings_transfer.h"

void StartSettingsExport();
void StartSettingsImport();

// The files and outputs of the program (the benchmark swaps single steps).
SettingsTransferSteps RealTransferSteps();
void StartSettingsExportWith(const SettingsTransferSteps& steps);
void StartSettingsImportWith(const SettingsTransferSteps& steps);
