#include "online/service_host_win.h"

#include <windows.h>

#include "online/service_host.h"
#include "settings/paths.h"

void LoadServiceHostSetting() {
    wchar_t value[512] = {};
    const DWORD n = GetEnvironmentVariableW(L"OSTREL_SERVICE_HOST", value, 512);
    if (n == 0 || n >= 512) return;
    ServiceHost host;
    if (ParseServiceHost(WideToUtf8(value), host)) SetServiceHost(host.host, host.port);
}
