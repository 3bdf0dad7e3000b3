#include "mail_account.h"

#include <cstring>

#include "frame/host/host_abi.h"
#include "frame/settings/settings_store.h"

namespace {

std::unique_ptr<MailAccount> g_accounts;

std::string without_spaces(const char* text) {
    std::string kept;
    for (const char* p = text; *p != '\0'; ++p)
        if (*p != ' ') kept += *p;
    return kept;
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool tls_by_default(MailProtocol protocol, const char* port) {
    return implicit_tls_port(protocol, settings_atoi(port));
}

MailProtocol account_protocol(const MailAccount& account) {
    return account.protocol.load() == 1 ? MailProtocol::Imap : MailProtocol::Pop3;
}

MailAccount* first_account() { return g_accounts.get(); }

bool same_account_address(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) return false;
    const std::string left = without_spaces(a);
    const std::string right = without_spaces(b);
    if (left.size() != right.size()) return false;
    for (std::size_t i = 0; i < left.size(); ++i)
        if (ascii_lower(left[i]) != ascii_lower(right[i])) return false;
    return true;
}

MailAccount* find_account(const char* address) {
    for (MailAccount* account = first_account(); account != nullptr; account = account->next.get())
        if (same_account_address(account->address.c_str(), address)) return account;
    return not_found<MailAccount>();
}

MailAccount* new_account(const char* address) {
    MailAccount* existing = find_account(address);
    if (is_found(existing)) return existing;
    auto account = std::make_unique<MailAccount>();
    account->address = address != nullptr ? address : "";
    account->next = std::move(g_accounts);
    g_accounts = std::move(account);
    return g_accounts.get();
}

const char* account_display(const MailAccount& account) { return account.display ? account.display->c_str() : ""; }

void clear_accounts() {
    // Unlinked one by one, so that a long list does not recurse.
    while (g_accounts) g_accounts = std::move(g_accounts->next);
}
