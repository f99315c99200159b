#include "online/service_host.h"

#include <mutex>

namespace {
std::mutex g_hostMutex;
ServiceHost g_host{kDefaultServiceHost, 443};
}  // namespace

ServiceHost GetServiceHost() {
    std::lock_guard<std::mutex> lock(g_hostMutex);
    return g_host;
}

void SetServiceHost(const std::string& host, uint16_t port) {
    std::lock_guard<std::mutex> lock(g_hostMutex);
    g_host = ServiceHost{host, port};
}
