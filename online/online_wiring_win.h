// Hands the one HTTPS client to the units that take their network steps from
// outside (telemetry, the plug-in) and joins the updater's usage event to
// telemetry. Called once at start-up, after the service host is read.
#pragma once

void WireOnlineServices();

#include <string>

// The telemetry's post of one batch: the reply's status, 0 when none came.
// Redirects are not followed.
int PostTelemetryBatch(const std::string& body);
