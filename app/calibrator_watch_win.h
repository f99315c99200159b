// The calibration program on Windows: started with CreateProcessW, watched
// through its process handle and the window class "OstrelCalibrator", and
// the settings file's stamp; the decisions are app/calibrator_watch.h's.
// Main thread only.
#pragma once

#include <windows.h>

#include <string>

#include "app/calibrator_watch.h"
#include "online/plugin_win.h"  // kCalibratorWindowClass

// Starts the installed calibration program and pauses every output. Nothing
// happens when it is not installed, cannot start, or one of ours still runs.
void LaunchCalibrator();

// Why the last launch did not start the calibrator (for the panel); empty
// after a start.
std::string CalibratorLaunchRefusal();
// The last launch was refused because the calibrator is not the file that was
// installed, and no installation has ended well since: the panel offers one.
bool CalibratorNeedsReinstall();

// One watch step; the frame loop runs it every turn.
void WatchCalibratorAndConfig();

// The calibration program started by LaunchCalibrator, null when none is held.
HANDLE CalibratorProcess();

// The real steps (tests replace single entries).
CalibratorWatchSteps RealCalibratorWatchSteps();
