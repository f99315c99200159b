// Where the maker's service lives. One place for the host, so that the tests
// can point every online unit at a local stand-in.
#pragma once

#include <cstdint>
#include <string>

struct ServiceHost {
    std::string host;  // UTF-8 host name
    uint16_t port = 443;
};

inline constexpr const char* kDefaultServiceHost = "servicos.ostreldareda.com";

// A copy, safe from any thread.
ServiceHost GetServiceHost();
void SetServiceHost(const std::string& host, uint16_t port);

// "host" or "host:port" (port 1 to 65535). False leaves out untouched.
bool ParseServiceHost(const std::string& text, ServiceHost& out);
