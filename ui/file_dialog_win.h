// The Windows open and save dialogs on the worker thread of FileDialogRunner,
// owned by the control window, with the test hook below. Main thread: start
// and poll; the continuation runs on the main thread.
//
// Test hook: when the environment variable OSTREL_TEST_FILE_DIALOG names a
// file, no dialog is shown. Instead the worker writes NAME.open ("save" or
// "open", a line break, the preset file name; UTF-8) and waits up to 60 s for
// NAME to appear; its first line (UTF-8) is the chosen path, and an empty
// file cancels. Both files are removed. Without the variable (as the program
// is always started for operators) the hook does not exist.
#pragma once

#include <functional>
#include <string>

#include "ui/file_dialog.h"

// False while another dialog is open (the request is dropped). The work, when
// given, runs on the dialog's worker thread before the continuation.
bool StartFileDialog(const FileDialogRequest& request, std::function<void(const std::wstring& path)> onChosen,
                     FileDialogWork work = {});

// Every frame turn, whether or not the panel is drawn.
void PollFileDialogs();
