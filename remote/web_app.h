// The phone web app: the page (HTML with its style and script), the web-app
// manifest and the service worker, held as constant texts and sent from
// memory by the local server. The page and the worker carry a placeholder
// that the server replaces with the build stamp, so that every build shows its
// stamp in the page's footer and gets its own cache name in the phone.
//
// The page talks to the program's server ("/estado", "/cmd") and, for the
// camera view, to the calibration program's server on port 7424 of the same
// host. Every text that comes from a server reaches the page as text, never as
// markup.
#pragma once

#include <string_view>

// Replaced by the build stamp: in the page (its footer) and in the worker (its
// cache name).
inline constexpr std::string_view kWebAppPageStampPlaceholder = "__ZQPG__";
inline constexpr std::string_view kWebAppWorkerStampPlaceholder = "__ZQV__";

// One file of the app as the server sends it.
struct WebAppFile {
    std::string_view route;        // "/", "/manifest.webmanifest", "/sw.js"
    std::string_view contentType;  // the reply's Content-Type
    std::string_view body;         // with its placeholder still in place
    bool noStore;                  // the reply carries "Cache-Control: no-store"
};

// The file served at route (the target up to its first '?'); nullptr for any
// route that is not one of the app's three files.
const WebAppFile* FindWebAppFile(std::string_view route);

// The three texts, for a caller that wants them by name.
std::string_view WebAppPage();
std::string_view WebAppManifest();
std::string_view WebAppServiceWorker();
