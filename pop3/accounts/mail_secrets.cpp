#include "pop3/accounts/mail_secrets.h"

#include <windows.h>
// windows.h first: wincrypt.h needs its types.
#include <wincrypt.h>

#include "frame/text/base64.h"

void wipe_secret(char* text, std::size_t size) {
    if (text != nullptr && size > 0) SecureZeroMemory(text, size);
}

void wipe_secret(std::string& text) {
    // The whole buffer: a text that shrank keeps its old bytes past its end.
    wipe_secret(text.data(), text.capacity());
    text.clear();
}

namespace {

// Binds the protected text to its use: another program's DPAPI blob of
// the same user does not pass for a refresh token of ours.
constexpr char kPurpose[] = "Velmora pop3 OAuth 2.0 refresh token";

DATA_BLOB blob_of(std::string_view bytes) {
    return {static_cast<DWORD>(bytes.size()), reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
}

struct LocalBlob {
    DATA_BLOB blob{0, nullptr};
    ~LocalBlob() {
        if (blob.pbData != nullptr) {
            SecureZeroMemory(blob.pbData, blob.cbData);
            LocalFree(blob.pbData);
        }
    }
};

}  // namespace

std::optional<std::string> protect_for_user(std::string_view clear) {
    DATA_BLOB in = blob_of(clear);
    DATA_BLOB entropy = blob_of(kPurpose);
    LocalBlob out;
    if (!CryptProtectData(&in, L"Velmora", &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out.blob))
        return std::nullopt;
    return base64_encode(std::string_view(reinterpret_cast<const char*>(out.blob.pbData), out.blob.cbData));
}

std::optional<std::string> unprotect_for_user(std::string_view stored) {
    const std::optional<std::string> bytes = base64_decode(stored);
    if (!bytes || bytes->empty()) return std::nullopt;
    DATA_BLOB in = blob_of(*bytes);
    DATA_BLOB entropy = blob_of(kPurpose);
    LocalBlob out;
    if (!CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out.blob))
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(out.blob.pbData), out.blob.cbData);
}
