// A TCP port of the test's own: the system picks one that is free on all
// interfaces, the probe lets it go, and the server under test binds it. Nothing
// on the machine (a running copy of the program on 7423, say) is in the way.
#pragma once

#include <winsock2.h>

namespace testnet {

// 0 when the system would not give one (Winsock must be started).
inline u_short FreeTcpPort() {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = 0;
    int length = sizeof a;
    u_short port = 0;
    if (bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) == 0)
        port = ntohs(a.sin_port);
    closesocket(s);
    return port;
}

}  // namespace testnet
