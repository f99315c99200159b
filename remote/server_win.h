// The phone link's local HTTP server (Windows): the pairing code and its file,
// the firewall rule, the LAN addresses and the one server thread. The
// requests themselves are answered by remote/http_request.
#pragma once

#include <string>
#include <vector>

// port > 0 becomes the port, otherwise 7423. Nothing more while running;
// otherwise keeps the code of a "remote-code.txt" younger than 30 minutes or
// draws a new one, writes the file and starts the server thread, which asks
// the firewall to let the port in on a helper thread of its own (netsh may
// take seconds; the caller never waits for it).
void StartRemoteServer(int port);
// Starts again with a newly drawn code: the phone that had the old one loses
// its access at once. Returns at once; the new server thread joins the old
// one before it binds the port.
void RestartRemoteServer();
// Clears running and joins the thread; harmless when it never ran.
void StopRemoteServer();
// The program run for the firewall rule; empty (the default) is netsh.exe of
// the system folder. Tests name a stand-in.
void SetNetshProgram(const std::wstring& exe);

bool IsRemoteRunning();
std::string GetPairingCode();
int GetRemotePort();
// A request passed the code check less than 5 s ago.
bool PhoneSeenRecently();
// A "/cam.jpg" request came less than 3 s ago.
bool CameraRequestedRecently();
void SetRemoteCameraJpeg(std::string bytes);

// IPv4 addresses of the adapters that are up, without loopback and link-local,
// in the system's adapter order.
std::vector<std::string> ListLanIPv4();
// "http://ADDRESS:PORT/#code=CODE", with "127.0.0.1" when there is no address.
// It carries the code: never log it.
std::string GetRemoteUrl();
