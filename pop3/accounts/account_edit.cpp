#include "pop3/accounts/account_edit.h"

#include <optional>

namespace {

std::optional<std::string> unless_empty(const std::string& text) {
    if (text.empty()) return std::nullopt;
    return text;
}

}  // namespace

AccountChange account_change(const MailAccount& account, const AccountSettings& settings) {
    AccountChange change;
    // An absent value counts as different.
    change.alias = !account.display || *account.display != settings.alias;
    change.exchange = account.serverName != settings.serverName || account.port != settings.port ||
                      account.useTls.load() != settings.useTls || account.protocol.load() != settings.protocol ||
                      account.username != settings.username || account.oauthProvider.load() != settings.oauthProvider;
    // An OAuth 2.0 account keeps no password.
    if (settings.oauthProvider == 0) change.exchange |= !account.password || *account.password != settings.password;
    return change;
}

void store_account_settings(MailAccount& account, const AccountSettings& settings) {
    account.username = settings.username;
    // Assigned in place where one is held, so that the old text's buffer is
    // reused rather than left behind. An OAuth 2.0 account keeps none.
    if (settings.oauthProvider != 0) {
        if (account.password) {
            volatile char* bytes = account.password->data();
            for (std::size_t i = 0; i < account.password->size(); ++i) bytes[i] = '\0';
        }
        account.password.reset();
    } else if (account.password) {
        account.password->assign(settings.password);
    } else {
        account.password = settings.password;
    }
    // A grant belongs to its provider: another provider (or none) drops it.
    if (account.oauthProvider.load() != settings.oauthProvider) account.protectedRefresh.clear();
    account.oauthProvider = settings.oauthProvider;
    account.serverName = settings.serverName;
    account.port = settings.port;
    account.program = unless_empty(settings.program);
    account.args = unless_empty(settings.args);
    account.interval = settings.interval;
    account.display = settings.alias;
    account.useTls = settings.useTls;
    account.protocol = settings.protocol;
}
