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

bool ParseServiceHost(const std::string& text, ServiceHost& out) {
    const size_t colon = text.find(':');
    ServiceHost parsed{text.substr(0, colon), 443};
    if (parsed.host.empty()) return false;
    if (colon != std::string::npos) {
        const std::string port = text.substr(colon + 1);
        if (port.empty() || port.size() > 5) return false;
        unsigned value = 0;
        for (char c : port) {
            if (c < '0' || c > '9') return false;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (value == 0 || value > 65535) return false;
        parsed.port = static_cast<uint16_t>(value);
    }
    out = parsed;
    return true;
}
