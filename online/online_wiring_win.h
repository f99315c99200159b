// Hands the one HTTPS client to the units that take their network steps from
// outside (telemetry, the plug-in) and joins the updater's usage event to
// telemetry. Called once at start-up, after the service host is read.
#pragma once

// Before the plug-in's records, whose names the platform's macros rename.
#include <windows.h>

#include <string>

#include "online/http_limits.h"
#include "online/plugin_install.h"

void WireOnlineServices();

// The plug-in's network steps on the service host through the HTTPS client.
// The archive's download keeps to the limits and to redirects on the same
// server.
PluginNetSteps ServicePluginNetSteps(const DownloadLimits& limits = {});

// The telemetry's post of one batch: the reply's status, 0 when none came.
// Redirects are not followed.
int PostTelemetryBatch(const std::string& body);
