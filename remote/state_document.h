// The state document the phone polls ("/estado"): its targets and
// sub-targets, the point count, the selected point with its position and
// curve, and a few flags. Built on the main thread right after each drain of
// the phone's commands; the server thread only hands the text out.
#pragma once

#include <string>
#include <string_view>

// One JSON object without spaces or line breaks, members in a fixed order.
// Every text in it is escaped as JSON; numbers do not depend on the locale.
// Reads and, like RemoteTargetPoints, repairs the phone's own choice only.
std::string BuildRemoteStateJson();

// A JSON string literal of the text: quotes, backslashes and control
// characters escaped; bytes that are not UTF-8 become U+FFFD.
std::string JsonQuoted(std::string_view text);
// Fixed notation with five decimals and a point, whatever the locale; a value
// that is not finite is written as 0 (JSON has no form for it).
std::string JsonFixed5(double value);
