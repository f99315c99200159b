// The capturable top-level windows and finding a window source's window again.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "capture/window_key.h"

// What the window list needs to know of one top-level window.
WindowFacts ReadWindowFacts(HWND window);

// Capturable windows in EnumWindows order.
std::vector<WindowInfo> ListCaptureWindows();

// Names are UTF-16 as Windows gives them.
HWND FindCaptureWindow(const std::wstring& exeName, const std::wstring& className, const std::wstring& title);

// A window source's key -> its window, or null. Lookups are cached for 1000 ms.
HWND FindWindowByKey(const std::string& key);
