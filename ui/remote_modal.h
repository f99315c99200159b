// The pairing dialog: the phone app's address as a QR code and as text, the
// pairing code, the other local addresses, whether a phone was seen, and the
// button that restarts the server with a new code. Portable drawing; what it
// knows of the server comes through g_remoteModalSeams (the Windows side fills
// them at start-up, tests fill them with fixtures).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "remote/qr_encoder.h"

inline constexpr int kRemoteModalPort = 7423;

// What the dialog shows of the server, asked once per drawn frame.
struct RemoteModalFacts {
    std::string url;                     // the app's address with the code (never log it)
    std::vector<std::string> addresses;  // LAN IPv4 addresses, the first one is in the url
    std::string code;                    // the pairing code
    int port = kRemoteModalPort;
    bool phoneSeen = false;              // a coded request came in the last seconds
};

struct RemoteModalSeams {
    std::function<bool()> isRunning;
    std::function<void(int port)> start;
    std::function<void()> restart;  // a new code: the phone that had the old one is out at once
    std::function<RemoteModalFacts()> facts;
};

extern RemoteModalSeams g_remoteModalSeams;

// The dialog's open flag: set to open it, cleared by its close button or
// close control.
extern bool remoteModalOpen;
void OpenRemoteControlModal();

// Called by the control panel in every frame; draws nothing while the flag is
// clear. Starts the server on the first frame it is open and it is not running.
void DrawRemoteControlModal();

inline constexpr int kQrModulePixels = 7;     // a module's side when the dialog has room
inline constexpr int kMinQrModulePixels = 4;  // the least it shrinks to

// The QR code of the last address drawn: encoded only when the address text
// changes. size 0: the address could not be encoded.
struct RemoteQrCache {
    std::string text;
    QrModules modules;
    int size = 0;
    int encodings = 0;  // how many times the encoder ran
    // Fewer (down to kMinQrModulePixels) while the dialog would not
    // otherwise fit the control window's height.
    int modulePixels = kQrModulePixels;
    bool recentre = false;  // the size changed: centre the dialog again
};
const RemoteQrCache& GetRemoteQrCache();
// Back to the start-up state (tests).
void ResetRemoteQrCache();
