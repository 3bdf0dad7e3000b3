#include "frame/transport/tls_certificate.h"

#include <cstring>
#include <memory>

namespace {

// SECURITY_FLAG_IGNORE_CERT_CN_INVALID, which <wininet.h> defines.
constexpr DWORD kIgnoreNameMismatch = 0x00001000;

struct ChainRelease {
    void operator()(PCCERT_CHAIN_CONTEXT chain) const { CertFreeCertificateChain(chain); }
};
using ChainHolder = std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainRelease>;

std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0) {
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    }
    return wide;
}

CertificateVerdict refused(TlsFailure failure, DWORD status) { return {failure, static_cast<std::uint32_t>(status)}; }

// The chain's own verdict, read as the status code the policy would give.
// Revocation that could not be looked up is not asked for and not held
// against the server.
DWORD chain_status(const CERT_CHAIN_CONTEXT& chain) {
    const DWORD errors =
        chain.TrustStatus.dwErrorStatus & ~(CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION);
    if (errors == 0) return 0;
    if (errors & CERT_TRUST_IS_REVOKED) return static_cast<DWORD>(CERT_E_REVOKED);
    if (errors & CERT_TRUST_IS_NOT_TIME_VALID) return static_cast<DWORD>(CERT_E_EXPIRED);
    if (errors & CERT_TRUST_IS_PARTIAL_CHAIN) return static_cast<DWORD>(CERT_E_CHAINING);
    if (errors & CERT_TRUST_IS_NOT_VALID_FOR_USAGE) return static_cast<DWORD>(CERT_E_WRONG_USAGE);
    if (errors & CERT_TRUST_IS_NOT_SIGNATURE_VALID) return static_cast<DWORD>(TRUST_E_CERT_SIGNATURE);
    return static_cast<DWORD>(CERT_E_UNTRUSTEDROOT);
}

// The SSL policy's verdict on the chain for `serverName`; false when the
// policy could not be run at all (`status` then holds why).
bool ssl_policy_status(PCCERT_CHAIN_CONTEXT chain, std::wstring& serverName, DWORD ignoring, DWORD& status) {
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA sslPara{};
    sslPara.cbSize = sizeof sslPara;
    sslPara.dwAuthType = AUTHTYPE_SERVER;
    sslPara.fdwChecks = ignoring;
    sslPara.pwszServerName = serverName.data();
    CERT_CHAIN_POLICY_PARA policyPara{};
    policyPara.cbSize = sizeof policyPara;
    policyPara.pvExtraPolicyPara = &sslPara;
    CERT_CHAIN_POLICY_STATUS policyStatus{};
    policyStatus.cbSize = sizeof policyStatus;
    if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policyPara, &policyStatus)) {
        status = GetLastError();
        return false;
    }
    status = policyStatus.dwError;
    return true;
}

// Whether the certificate's subject alternative names hold this IP address.
bool names_address(PCCERT_CONTEXT certificate, const std::uint8_t (&address)[4]) {
    const CERT_INFO& info = *certificate->pCertInfo;
    const CERT_EXTENSION* names = CertFindExtension(szOID_SUBJECT_ALT_NAME2, info.cExtension, info.rgExtension);
    if (names == nullptr) return false;
    CERT_ALT_NAME_INFO* decoded = nullptr;
    DWORD size = 0;
    if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, names->Value.pbData, names->Value.cbData,
                             CRYPT_DECODE_ALLOC_FLAG, nullptr, &decoded, &size)) {
        return false;
    }
    bool found = false;
    for (DWORD i = 0; i < decoded->cAltEntry && !found; ++i) {
        const CERT_ALT_NAME_ENTRY& entry = decoded->rgAltEntry[i];
        found = entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS && entry.IPAddress.cbData == 4 &&
                std::memcmp(entry.IPAddress.pbData, address, 4) == 0;
    }
    LocalFree(decoded);
    return found;
}

// False when the certificate names its uses (extended key usage) and server
// authentication is not among them: one for a client only, say.
bool meant_for_servers(PCCERT_CONTEXT certificate) {
    DWORD size = 0;
    if (!CertGetEnhancedKeyUsage(certificate, CERT_FIND_EXT_ONLY_ENHKEY_USAGE_FLAG, nullptr, &size)) {
        return GetLastError() == static_cast<DWORD>(CRYPT_E_NOT_FOUND);  // no such extension: any use
    }
    std::string bytes(size, '\0');
    auto* usage = reinterpret_cast<CERT_ENHKEY_USAGE*>(bytes.data());
    if (!CertGetEnhancedKeyUsage(certificate, CERT_FIND_EXT_ONLY_ENHKEY_USAGE_FLAG, usage, &size)) return false;
    for (DWORD i = 0; i < usage->cUsageIdentifier; ++i) {
        const char* oid = usage->rgpszUsageIdentifier[i];
        if (std::strcmp(oid, szOID_PKIX_KP_SERVER_AUTH) == 0 || std::strcmp(oid, "2.5.29.37.0") == 0) return true;
    }
    return false;
}

}  // namespace

CertificateVerdict check_server_certificate(PCCERT_CONTEXT certificate, const std::string& serverName) {
    if (certificate == nullptr) return refused(TlsFailure::Untrusted, static_cast<DWORD>(SEC_E_CERT_UNKNOWN));
    if (!meant_for_servers(certificate))
        return refused(TlsFailure::NotForServer, static_cast<DWORD>(CERT_E_WRONG_USAGE));

    // The certificates the server sent along are in the certificate's own
    // store; the roots come from the system's.
    char serverAuth[] = szOID_PKIX_KP_SERVER_AUTH;
    LPSTR usages[] = {serverAuth};
    CERT_CHAIN_PARA chainPara{};
    chainPara.cbSize = sizeof chainPara;
    chainPara.RequestedUsage.dwType = USAGE_MATCH_TYPE_OR;
    chainPara.RequestedUsage.Usage.cUsageIdentifier = 1;
    chainPara.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
    PCCERT_CHAIN_CONTEXT rawChain = nullptr;
    if (!CertGetCertificateChain(nullptr, certificate, nullptr, certificate->hCertStore, &chainPara, 0, nullptr,
                                 &rawChain)) {
        return refused(TlsFailure::Untrusted, GetLastError());
    }
    const ChainHolder chain(rawChain);

    std::wstring wideName = widen(serverName);
    DWORD policy = 0;
    if (!ssl_policy_status(chain.get(), wideName, 0, policy)) return refused(TlsFailure::Untrusted, policy);
    // A server named by its address is matched against the certificate's
    // IP address entries, as Windows does; Wine's policy compares DNS names
    // only. Everything but the name must still pass the policy.
    std::uint8_t address[4];
    if (policy == static_cast<DWORD>(CERT_E_CN_NO_MATCH) && ipv4_literal(serverName, address) &&
        names_address(certificate, address)) {
        DWORD withoutName = 0;
        if (!ssl_policy_status(chain.get(), wideName, kIgnoreNameMismatch, withoutName)) {
            return refused(TlsFailure::Untrusted, withoutName);
        }
        policy = withoutName;
    }

    // The policy judges the name; the chain's own status is read as well,
    // so that no trust flaw passes because a policy left it out.
    const DWORD status = policy != 0 ? policy : chain_status(*chain);
    if (status == 0) return {};

    TlsFailure failure = tls_failure_from_status(status);
    // One code covers both ends of the validity period; the words differ.
    if (failure == TlsFailure::Expired && CertVerifyTimeValidity(nullptr, certificate->pCertInfo) < 0) {
        failure = TlsFailure::NotYetValid;
    }
    return refused(failure, status);
}
