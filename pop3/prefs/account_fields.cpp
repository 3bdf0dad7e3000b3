#include "pop3/prefs/account_fields.h"

#include "frame/text/text_routines.h"
#include "pop3/accounts/mail_account.h"
#include "pop3/accounts/mail_protocol.h"
#include "pop3/oauth/oauth_provider.h"
#include "pop3/protocol/pop3_dialogue.h"
#include "pop3/shown/mail_texts.h"

namespace {

#define LOGIN_LIMIT_TEXT "248"
static_assert(kMaxLoginText == 248, "the limit the messages name");
constexpr const char* kUsernameTooLong = "Please enter a username of at most " LOGIN_LIMIT_TEXT " characters!";
constexpr const char* kPasswordTooLong = "Please enter a password of at most " LOGIN_LIMIT_TEXT " characters!";
#undef LOGIN_LIMIT_TEXT

FieldRefusal refuse(AccountField field, const char* message) { return {field, message}; }

}  // namespace

std::variant<AccountSettings, FieldRefusal> account_settings_from(const AccountFieldTexts& t) {
    using F = AccountField;
    if (t.address.empty()) return refuse(F::Address, "Please enter an e-mail account!");
    if (t.username.empty()) return refuse(F::Username, "Please enter a username!");
    // An OAuth 2.0 account signs in on the provider's page: it has no password.
    const bool password = t.signIn == 0;
    if (password && t.password.empty()) return refuse(F::Password, "Please enter a password!");
    if (t.serverName.empty()) return refuse(F::ServerName, "Please enter a servername!");
    if (t.port.empty()) return refuse(F::Port, "Please enter a port!");
    if (t.address.find('@') == std::string::npos) return refuse(F::Address, "Please enter a valid e-mail address!");
    // These three go into the server's commands (or a proxy's request): a
    // line break in one would end a command early and start another.
    if (carries_line_break_or_nul(t.username))
        return refuse(F::Username, "Please enter a username without line breaks!");
    if (password && carries_line_break_or_nul(t.password))
        return refuse(F::Password, "Please enter a password without line breaks!");
    if (carries_line_break_or_nul(t.serverName))
        return refuse(F::ServerName, "Please enter a servername without line breaks!");
    // Sent whole or not at all: a longer one would not fit the server's command.
    if (!fits_login_command(t.username)) return refuse(F::Username, kUsernameTooLong);
    if (password && !fits_login_command(t.password)) return refuse(F::Password, kPasswordTooLong);
    if (!is_port_text(t.port.c_str())) return refuse(F::Port, "Please enter a port from 1 to 65535!");
    if (t.interval.empty()) return refuse(F::Interval, "Please enter a checking interval!");
    const int interval = interval_seconds_from_field(t.interval.c_str());
    if (interval < kShortestInterval)
        return refuse(F::Interval, "Please enter a checking interval of at least 1 minute!");
    AccountSettings fields;
    fields.address = t.address;
    fields.alias = t.alias.empty() ? t.address : t.alias;
    fields.username = t.username;
    if (password) {
        fields.password.reserve(t.password.size());  // one buffer: no copy of a secret left by growing
        fields.password = t.password;
    }
    fields.serverName = t.serverName;
    fields.port = t.port;
    fields.program = t.program;
    fields.args = t.args;
    fields.interval = interval;
    fields.useTls = t.useTls;
    fields.protocol = t.protocol;
    fields.oauthProvider = t.signIn == 1 || t.signIn == 2 ? t.signIn : 0;
    return fields;
}

ProviderServer provider_server(int signIn, int protocol) {
    const OAuthProvider provider = signIn == 1   ? OAuthProvider::Microsoft
                                   : signIn == 2 ? OAuthProvider::Google
                                                 : OAuthProvider::None;
    if (provider == OAuthProvider::None) return {};
    const MailProtocol kind = protocol == 1 ? MailProtocol::Imap : MailProtocol::Pop3;
    const std::string_view server =
        kind == MailProtocol::Imap ? provider_imap_server(provider) : provider_pop3_server(provider);
    return {std::string(server), default_port(kind, true)};
}
