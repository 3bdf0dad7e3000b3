// An edit of an account arrives as one record: the account dialog reads its
// fields into AccountSettings, and the account takes it in one step (under
// the list's lock, mail_prefs.cpp), learning at once what the edit changed.
// Pure: no <windows.h>.
#pragma once

#include <string>

#include "pop3/accounts/mail_account.h"

struct AccountSettings {
    std::string address;
    std::string alias;  // the address when the field was empty
    std::string username;
    std::string password;
    std::string serverName;
    std::string port;
    std::string program;  // empty: none
    std::string args;     // empty: none
    int interval = 0;     // seconds
    int useTls = 0;
    int protocol = 0;       // a MailProtocol
    int oauthProvider = 0;  // an OAuthProvider as MailAccount keeps it; 0 signs in with the password
};

// What an edit changes besides the texts the account keeps for itself.
struct AccountChange {
    bool alias = false;     // the entry's text follows
    bool exchange = false;  // what a check uses (protocol, server, port, TLS, user name, password)
};

AccountChange account_change(const MailAccount& account, const AccountSettings& settings);

// Every field of the record into the account.
void store_account_settings(MailAccount& account, const AccountSettings& settings);
