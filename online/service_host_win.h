// The service host setting's one outside source.
#pragma once

// "OSTREL_SERVICE_HOST" ("host" or "host:port") in the environment replaces
// the default host: test runs point every online unit at a local stand-in
// with it, so that no test run reaches outside the machine.
void LoadServiceHostSetting();
