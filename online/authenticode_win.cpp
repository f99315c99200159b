#include "online/authenticode_win.h"

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <vector>

#include "online/update_rules.h"

namespace {

// WinVerifyTrust's verdict, and the signer's times for SignerChainTime.
struct TrustCheck {
    LONG result = 0;
    SignerTimes times;
};

uint64_t Ticks(const FILETIME& t) { return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime; }

TrustCheck RunWinVerifyTrust(const std::wstring& file) {
    WINTRUST_FILE_INFO fileInfo{};
    fileInfo.cbStruct = sizeof(fileInfo);
    fileInfo.pcwszFilePath = file.c_str();
    WINTRUST_DATA data{};
    data.cbStruct = sizeof(data);
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &fileInfo;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    TrustCheck check;
    check.result = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    check.times.now = Ticks(now);
    // With a countersignature it accepted, the platform verifies the signer
    // as of the countersigned signing time.
    if (CRYPT_PROVIDER_DATA* provider = data.hWVTStateData ? WTHelperProvDataFromStateData(data.hWVTStateData)
                                                            : nullptr) {
        CRYPT_PROVIDER_SGNR* signer = WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0);
        if (signer && signer->csCounterSigners > 0) check.times.timestamp = Ticks(signer->sftVerifyAsOf);
    }
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    return check;
}

// The publisher's name is ASCII; any other character cannot match it.
std::string NarrowAscii(const wchar_t* text, DWORD length) {
    std::string out;
    for (DWORD i = 0; i < length; ++i) out.push_back(text[i] < 0x80 ? static_cast<char>(text[i]) : '?');
    return out;
}

// The environment's publisher setting, as the process's environment has it
// now (the C runtime's copy may be older).
std::string SignerSetting() {
    wchar_t value[256] = {};
    const DWORD n = GetEnvironmentVariableW(L"OSTREL_INSTALLER_SIGNER", value, 256);
    return n == 0 || n >= 256 ? std::string() : NarrowAscii(value, n);
}

std::string CertName(PCCERT_CONTEXT cert, const char* oid) {
    wchar_t buffer[512] = {};
    const DWORD n = CertGetNameStringW(cert, CERT_NAME_ATTR_TYPE, 0, const_cast<char*>(oid), buffer, 512);
    return n <= 1 ? std::string() : NarrowAscii(buffer, n - 1);  // n counts the terminating zero
}

// The signer's certificate from the signature's own store, chained by the
// platform against its trusted roots for the code-signing usage at the given
// time, and naming the expected publisher in its subject.
SignatureVerdict CheckSigner(const std::wstring& file, uint64_t chainTime) {
    HCERTSTORE store = nullptr;
    HCRYPTMSG msg = nullptr;
    DWORD encoding = 0, content = 0, format = 0;
    if (!CryptQueryObject(CERT_QUERY_OBJECT_FILE, file.c_str(), CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED,
                          CERT_QUERY_FORMAT_FLAG_BINARY, 0, &encoding, &content, &format, &store, &msg, nullptr))
        return SignatureVerdict::UntrustedChain;
    SignatureVerdict verdict = SignatureVerdict::UntrustedChain;
    DWORD size = 0;
    if (CryptMsgGetParam(msg, CMSG_SIGNER_INFO_PARAM, 0, nullptr, &size) && size > 0) {
        std::vector<BYTE> buffer(size);
        if (CryptMsgGetParam(msg, CMSG_SIGNER_INFO_PARAM, 0, buffer.data(), &size)) {
            const auto* signer = reinterpret_cast<const CMSG_SIGNER_INFO*>(buffer.data());
            CERT_INFO wanted{};
            wanted.Issuer = signer->Issuer;
            wanted.SerialNumber = signer->SerialNumber;
            PCCERT_CONTEXT cert = CertFindCertificateInStore(store, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0,
                                                             CERT_FIND_SUBJECT_CERT, &wanted, nullptr);
            if (cert) {
                LPSTR usage[] = {const_cast<LPSTR>(szOID_PKIX_KP_CODE_SIGNING)};
                CERT_CHAIN_PARA para{};
                para.cbSize = sizeof(para);
                para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
                para.RequestedUsage.Usage.cUsageIdentifier = 1;
                para.RequestedUsage.Usage.rgpszUsageIdentifier = usage;
                FILETIME when{static_cast<DWORD>(chainTime), static_cast<DWORD>(chainTime >> 32)};
                PCCERT_CHAIN_CONTEXT chain = nullptr;
                if (CertGetCertificateChain(nullptr, cert, &when, store, &para, 0, nullptr, &chain) &&
                    chain) {
                    if (chain->TrustStatus.dwErrorStatus == CERT_TRUST_NO_ERROR) {
                        const std::string expected = ExpectedInstallerSigner(SignerSetting().c_str());
                        verdict = SignerNameMatches(CertName(cert, szOID_COMMON_NAME),
                                                    CertName(cert, szOID_ORGANIZATION_NAME), expected)
                                      ? SignatureVerdict::Trusted
                                      : SignatureVerdict::OtherPublisher;
                    }
                    CertFreeCertificateChain(chain);
                }
                CertFreeCertificateContext(cert);
            }
        }
    }
    CryptMsgClose(msg);
    CertCloseStore(store, 0);
    return verdict;
}

}  // namespace

SignatureVerdict CheckInstallerSignature(const std::wstring& file) {
    const TrustCheck check = RunWinVerifyTrust(file);
    const LONG result = check.result;
    if (result == static_cast<LONG>(TRUST_E_NOSIGNATURE) || result == static_cast<LONG>(TRUST_E_SUBJECT_FORM_UNKNOWN) ||
        result == static_cast<LONG>(TRUST_E_PROVIDER_UNKNOWN))
        return SignatureVerdict::NoSignature;
    if (result != 0) return SignatureVerdict::BadSignature;
    return CheckSigner(file, SignerChainTime(check.times));
}
