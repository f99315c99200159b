// Checks an installer's Authenticode signature before it may run.
//
// Two checks, both required: WinVerifyTrust (signature present, digest
// matches; on Windows also the chain and its policy), then a chain of the
// signer's certificate built by the platform that must end in a trusted root
// with no error and be valid for code signing. The second check is what
// refuses a self-signed or unknown publisher on every platform: some
// implementations of the first one look only at the digest.
#pragma once

#include <windows.h>

#include <string>

enum class SignatureVerdict { Trusted, NoSignature, BadSignature, UntrustedChain };

SignatureVerdict CheckInstallerSignature(const std::wstring& file);
inline bool VerifyInstallerSignature(const std::wstring& file) {
    return CheckInstallerSignature(file) == SignatureVerdict::Trusted;
}
