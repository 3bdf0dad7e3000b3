#include "pop3/accounts/mail_secrets.h"

#include <windows.h>

void wipe_secret(char* text, std::size_t size) {
    if (text != nullptr && size > 0) SecureZeroMemory(text, size);
}

void wipe_secret(std::string& text) {
    // The whole buffer: a text that shrank keeps its old bytes past its end.
    wipe_secret(text.data(), text.capacity());
    text.clear();
}
