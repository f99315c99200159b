// How the stream worker opens an address that Media Foundation takes badly.
// Some systems have no handler for http(s) (the address then goes to the file
// handler and fails): such a clip is fetched into memory and read from there.
// Some read "file:///C:/clip.mp4" as a missing path while "C:/clip.mp4" opens.
#pragma once

#include <cstdint>
#include <string>

// The most an http(s) fetch keeps in memory; a longer body fails the open.
inline constexpr uint64_t kMaxFetchedStreamBytes = 256ull * 1024 * 1024;

// True for the schemes "http" and "https" (any case).
bool IsHttpStreamAddress(const std::string& url);

// The local path of a "file:" address ("file:///C:/a%20b.mp4" and
// "file://C:/a b.mp4" give "C:/a b.mp4"; "file://host/share/x" gives
// "//host/share/x"), or empty when it is not a file address or a
// percent escape is broken.
std::string LocalPathFromFileAddress(const std::string& url);
