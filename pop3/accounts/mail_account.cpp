/*
 * Keeps the accounts in an owning linked list and finds them through a hash map that borrows
 * pointers to the same records. Lookup and comparison both go through address_key, so they agree
 * on what counts as one address. new_account and clear_accounts change list and map together, and
 * neither takes a lock itself. Stored protocol and provider numbers become enums here, unknown
 * ones falling back to POP3 and no provider.
 */
#include "pop3/accounts/mail_account.h"

#include <cstring>
#include <string>
#include <unordered_map>

#include "frame/host/host_abi.h"
#include "frame/settings/settings_store.h"
#include "frame/text/ascii.h"

namespace {

std::unique_ptr<MailAccount> g_accounts;

// Every account by the key of its address, so that a file of thousands of
// accounts is not one walk of the list per account.
std::unordered_map<std::string, MailAccount*> g_byAddress;

}  // namespace

std::string address_key(const char* text) {
    std::string key;
    for (const char* p = text; *p != '\0'; ++p)
        if (*p != ' ') key += ascii_lower(*p);
    return key;
}

bool tls_by_default(MailProtocol protocol, const char* port) {
    return implicit_tls_port(protocol, settings_atoi(port));
}

MailProtocol account_protocol(const MailAccount& account) {
    return account.protocol.load() == 1 ? MailProtocol::Imap : MailProtocol::Pop3;
}

OAuthProvider account_provider(const MailAccount& account) {
    switch (account.oauthProvider.load()) {
    case 1: return OAuthProvider::Microsoft;
    case 2: return OAuthProvider::Google;
    default: return OAuthProvider::None;
    }
}

MailAccount* first_account() { return g_accounts.get(); }

bool same_account_address(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) return false;
    return address_key(a) == address_key(b);
}

MailAccount* find_account(const char* address) {
    if (address == nullptr) return not_found<MailAccount>();
    const auto found = g_byAddress.find(address_key(address));
    return found != g_byAddress.end() ? found->second : not_found<MailAccount>();
}

MailAccount* new_account(const char* address) {
    MailAccount* existing = find_account(address);
    if (is_found(existing)) return existing;
    auto account = std::make_unique<MailAccount>();
    account->address = address != nullptr ? address : "";
    // The old head moves into the new record first; overwriting g_accounts before that would free
    // the whole list.
    account->next = std::move(g_accounts);
    g_accounts = std::move(account);
    g_byAddress.emplace(address_key(g_accounts->address.c_str()), g_accounts.get());
    return g_accounts.get();
}

const char* account_display(const MailAccount& account) { return account.display ? account.display->c_str() : ""; }

void clear_accounts() {
    // The map goes first, since its pointers dangle once the records are freed.
    g_byAddress.clear();
    // Unlinked one by one, so that a long list does not recurse.
    while (g_accounts) g_accounts = std::move(g_accounts->next);
}
