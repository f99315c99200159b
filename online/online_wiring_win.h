// Hands the one HTTPS client to the units that take their network steps from
// outside (telemetry, the plug-in) and joins the updater's usage event to
// telemetry. Called once at start-up, after the service host is read.
#pragma once

void WireOnlineServices();
