// The account dialog's field rules: what the fields' texts must be for an
// account, and which field a refusal is about. Pure, so that every rule is
// judged by a table of cases without a dialog; account_dialog.cpp reads the
// fields, shows the refusal and puts the focus on its field.
#pragma once

#include <string>
#include <variant>

#include "pop3/accounts/account_edit.h"

enum class AccountField { Address, Alias, Username, Password, ServerName, Port, Interval, Program, Arguments };

// The fields as typed, and the security choice and the server type.
struct AccountFieldTexts {
    std::string address;
    std::string alias;
    std::string username;
    std::string password;
    std::string serverName;
    std::string port;
    std::string interval;
    std::string program;
    std::string args;
    int useTls = 0;
    int protocol = 0;  // a MailProtocol
    int signIn = 0;    // the sign-in choice: 0 password, 1 Microsoft, 2 Google
};

// The first rule that fails: the field to focus and the "Error" box's text.
struct FieldRefusal {
    AccountField field = AccountField::Address;
    const char* message = "";
};

// The rules in the order the dialog has always applied them; an empty alias
// becomes the address. The caller wipes both passwords once done with them.
std::variant<AccountSettings, FieldRefusal> account_settings_from(const AccountFieldTexts& texts);

// What the dialog fills in for a provider's sign-in: its server for the
// protocol, TLS from the first byte, and that protocol's port for it.
struct ProviderServer {
    std::string serverName;  // empty for the password choice: nothing is filled
    int port = 0;
};
ProviderServer provider_server(int signIn, int protocol);
