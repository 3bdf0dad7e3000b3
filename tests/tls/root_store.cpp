// Puts a test CA into, or takes it out of, the local machine's store of
// trusted roots of the Wine prefix it runs in: the store an administrator
// adds a company CA to, and one the chain engine reads. The registry store
// itself is opened: Wine does not delete from the system store's collection
// (it reports success and keeps the certificate).
//
//   root_store add CA.der       trust the certificate (replacing an equal one)
//   root_store remove CA.der    trust it no more (nothing to do if absent)
//   root_store has CA.der       exit 0 when trusted, 1 when not
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

std::vector<unsigned char> read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int usage() {
    std::fprintf(stderr, "usage: root_store add|remove|has FILE.der\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return usage();
    const char* action = argv[1];
    const std::vector<unsigned char> der = read_file(argv[2]);
    PCCERT_CONTEXT certificate =
        der.empty() ? nullptr
                    : CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()));
    if (certificate == nullptr) {
        std::fprintf(stderr, "root_store: %s is not a DER certificate\n", argv[2]);
        return 2;
    }
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_A, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, "Root");
    if (store == nullptr) {
        std::fprintf(stderr, "root_store: cannot open the Root store (%lu)\n", GetLastError());
        CertFreeCertificateContext(certificate);
        return 2;
    }
    int result = 0;
    PCCERT_CONTEXT found =
        CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, certificate, nullptr);
    if (std::strcmp(action, "add") == 0) {
        if (!CertAddCertificateContextToStore(store, certificate, CERT_STORE_ADD_REPLACE_EXISTING, nullptr)) {
            std::fprintf(stderr, "root_store: cannot add (%lu)\n", GetLastError());
            result = 1;
        }
    } else if (std::strcmp(action, "remove") == 0) {
        if (found != nullptr) {
            // Deleting releases the context it is given.
            if (!CertDeleteCertificateFromStore(found)) {
                std::fprintf(stderr, "root_store: cannot remove (%lu)\n", GetLastError());
                result = 1;
            }
            found = nullptr;
        }
    } else if (std::strcmp(action, "has") == 0) {
        result = found != nullptr ? 0 : 1;
    } else {
        result = usage();
    }
    if (found != nullptr) CertFreeCertificateContext(found);
    CertFreeCertificateContext(certificate);
    CertCloseStore(store, 0);
    return result;
}
