// Checks an installer's Authenticode signature before it may run.
//
// Two checks, both required: WinVerifyTrust (signature present, digest
// matches; on Windows also the chain, its policy and the timestamp), then a
// chain of the signer's certificate built by the platform that must end in a
// trusted root with no error and be valid for code signing, and a subject
// that names the maker (ExpectedInstallerSigner). The chain is built at the
// time SignerChainTime chooses: a timestamped signature stays good after its
// certificate expires, as it does for the platform. The
// second check is what refuses a self-signed, unknown or other publisher on
// every platform: some implementations of the first look only at the digest.
#pragma once

#include <windows.h>

#include <string>

enum class SignatureVerdict { Trusted, NoSignature, BadSignature, UntrustedChain, OtherPublisher };

SignatureVerdict CheckInstallerSignature(const std::wstring& file);
inline bool VerifyInstallerSignature(const std::wstring& file) {
    return CheckInstallerSignature(file) == SignatureVerdict::Trusted;
}
