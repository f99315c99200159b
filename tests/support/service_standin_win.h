// The Windows tests' side of the local HTTPS stand-in for the maker's service
// (with_service_standin.sh starts it and says where it is in the environment).
#pragma once

#include <windows.h>
#include <wincrypt.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "settings/paths.h"
#include "tests/support/files_win.h"

namespace testservice {

inline std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

inline uint16_t Port() { return static_cast<uint16_t>(std::atoi(Env("OSTREL_STANDIN_PORT").c_str())); }

// A file of the served folder, by its path on the service.
inline std::wstring Served(const std::string& rel) {
    std::string p = Env("OSTREL_STANDIN_ROOT") + "\\" + rel;
    for (char& c : p)
        if (c == '/') c = '\\';
    return Utf8ToWide(p);
}

inline void Serve(const std::string& rel, const std::string& body) {
    ASSERT_TRUE(testfiles::WriteBytes(Served(rel), body));
}
inline void Unserve(const std::string& rel) { DeleteFileW(Served(rel).c_str()); }

// The stand-in's CA in the prefix's ROOT store: the platform's own
// certificate validation is what lets the requests through.
inline bool AddTestCaToRoot() {
    const std::string der = testfiles::ReadBytes(Utf8ToWide(Env("OSTREL_TEST_CA")));
    if (der.empty()) return false;
    HCERTSTORE root = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"ROOT");
    if (!root) return false;
    const BOOL ok = CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING,
                                                     reinterpret_cast<const BYTE*>(der.data()),
                                                     static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING,
                                                     nullptr);
    CertCloseStore(root, 0);
    return ok != FALSE;
}

}  // namespace testservice
