// The mail accounts: one record per mailbox, in a singly linked list with new
// accounts at its head. Accounts are never freed while the library is loaded:
// removal in the preferences only marks them, so a pointer to one stays valid
// for the worker thread. Pure: no <windows.h>.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "pop3/accounts/mail_protocol.h"
#include "pop3/oauth/oauth_provider.h"

// A value that one thread stores and the other reads; a single store is all
// either thread ever does to it.
using SharedInt = std::atomic<std::int32_t>;

struct MailAccount {
    std::string address;     // the key, as typed
    std::string serverName;  // empty when a settings file lacked it
    std::string port;        // decimal text, not converted
    std::string username;
    std::optional<std::string> password;  // clear in memory; scrambled only in the file
    std::optional<std::string> program;   // e-mail program to launch
    std::optional<std::string> display;   // alias
    std::optional<std::string> args;      // arguments for `program`
    SharedInt interval{300};              // seconds between checks
    SharedInt entryId{-1};                // contact-list entry, -1 for none
    std::int32_t deleted = 0;             // removed in the preferences
    SharedInt lastChecked{0};             // end of the last finished dialogue
    SharedInt useTls{0};                  // a TlsChoice: 0 none, 1 TLS from the first byte, 2 STARTTLS
    SharedInt protocol{0};                // a MailProtocol: 0 POP3, 1 IMAP
    // Signs in with OAuth 2.0 instead of the password: an OAuthProvider
    // (0 none, 1 Microsoft, 2 Google).
    SharedInt oauthProvider{0};
    // The refresh token as pop3.ini keeps it: protected for the current
    // Windows user with DPAPI, base64. Empty while the account has no grant
    // (never signed in, or the grant was refused). Under the list lock.
    std::string protectedRefresh;
    std::unique_ptr<MailAccount> next;
};

// A server is never asked more often than once a minute. A settings file may
// hold a shorter interval: it is kept (and written back) as read, and the
// checks run at this floor.
constexpr std::int32_t kShortestInterval = 60;
constexpr std::int32_t checked_interval(std::int32_t seconds) {
    return seconds < kShortestInterval ? kShortestInterval : seconds;
}

// POP3 and IMAP over TLS from the first byte have ports of their own (995,
// 993): an account on its protocol's speaks TLS unless its settings say
// otherwise, an account on any other port speaks plain unless they say
// otherwise.
bool tls_by_default(MailProtocol protocol, const char* port);

MailProtocol account_protocol(const MailAccount& account);

// The provider an account signs in with; None for a password account.
OAuthProvider account_provider(const MailAccount& account);

// The head of the account list (null when empty).
MailAccount* first_account();

// Address comparison of accounts: spaces removed from both sides, then ASCII
// case-insensitive.
bool same_account_address(const char* a, const char* b);

// What two matching addresses share: spaces removed, ASCII lower case.
std::string address_key(const char* text);

// The first account whose address matches, or not_found<MailAccount>().
MailAccount* find_account(const char* address);

// The account with that address, or a new one with the defaults at the head
// of the list.
MailAccount* new_account(const char* address);

// The display text of an account: its alias, or empty when it has none.
const char* account_display(const MailAccount& account);

// Forgets every account (only for the library's end and for tests).
void clear_accounts();
