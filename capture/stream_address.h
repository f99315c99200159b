// Network-stream addresses: which texts are taken as one, and the form in
// which an address may be written to the log or shown in the panel. An
// address such as "rtsp://user:pass@host/live" carries a password, so only
// the redacted form ever leaves the stream's own code.
#pragma once

#include <string>

// GetNetworkTexture's test: at least 3 bytes and a "://".
bool IsStreamAddress(const std::string& url);

// The address with its user-info part (everything before the host's "@")
// replaced by "***": "rtsp://***@host/live". An address without user-info
// comes back unchanged. The address's last "@" ends the user-info, so that a
// password holding a bare "@", "/", "?" or "#" (not percent-encoded, as it
// should be) still stays hidden; an "@" in a path hides a little more.
// The values of the credential parameters of the query and the fragment
// ("user", "pwd", "password", "pass", "token", "key", "auth" and a few
// more, in any case) become "***" too: "rtsp://host/live?user=***&pwd=***".
std::string RedactStreamAddress(const std::string& url);
