#include "online/authenticode_win.h"

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <vector>

namespace {

LONG RunWinVerifyTrust(const std::wstring& file) {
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
    const LONG result = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    return result;
}

// The signer's certificate from the signature's own store, chained by the
// platform against its trusted roots for the code-signing usage.
bool SignerChainTrusted(const std::wstring& file) {
    HCERTSTORE store = nullptr;
    HCRYPTMSG msg = nullptr;
    DWORD encoding = 0, content = 0, format = 0;
    if (!CryptQueryObject(CERT_QUERY_OBJECT_FILE, file.c_str(), CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED,
                          CERT_QUERY_FORMAT_FLAG_BINARY, 0, &encoding, &content, &format, &store, &msg, nullptr))
        return false;
    bool trusted = false;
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
                PCCERT_CHAIN_CONTEXT chain = nullptr;
                if (CertGetCertificateChain(nullptr, cert, nullptr, store, &para, 0, nullptr, &chain) && chain) {
                    trusted = chain->TrustStatus.dwErrorStatus == CERT_TRUST_NO_ERROR;
                    CertFreeCertificateChain(chain);
                }
                CertFreeCertificateContext(cert);
            }
        }
    }
    CryptMsgClose(msg);
    CertCloseStore(store, 0);
    return trusted;
}

}  // namespace

SignatureVerdict CheckInstallerSignature(const std::wstring& file) {
    const LONG result = RunWinVerifyTrust(file);
    if (result == static_cast<LONG>(TRUST_E_NOSIGNATURE) || result == static_cast<LONG>(TRUST_E_SUBJECT_FORM_UNKNOWN) ||
        result == static_cast<LONG>(TRUST_E_PROVIDER_UNKNOWN))
        return SignatureVerdict::NoSignature;
    if (result != 0) return SignatureVerdict::BadSignature;
    return SignerChainTrusted(file) ? SignatureVerdict::Trusted : SignatureVerdict::UntrustedChain;
}
