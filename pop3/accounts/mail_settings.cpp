#include "pop3/accounts/mail_settings.h"

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "frame/settings/settings_store.h"
#include "frame/text/ascii.h"
#include "frame/text/text_routines.h"
#include "pop3/accounts/mail_account.h"
#include "pop3/accounts/mail_connection.h"
#include "pop3/accounts/mail_options.h"
#include "pop3/accounts/mail_secrets.h"
#include "pop3/accounts/mail_values.h"
#include "pop3/protocol/imap_session.h"

SharedInt g_useAlert{1};
SharedInt g_useSection{1};
SharedInt g_idleRenewal{kImapRenewalSeconds};
OAuthOverrides g_oauthOverrides;
SharedInt g_signInSeconds{kSignInSeconds};

namespace {

constexpr const char* kFileName = "pop3.ini";
constexpr const char* kTempFileName = "pop3-temp.ini";
constexpr const char* kGlobalSection = "pop3";
constexpr std::string_view kOAuthAuth = "oauth2";

int provider_number(OAuthProvider provider) {
    return provider == OAuthProvider::Microsoft ? 1 : provider == OAuthProvider::Google ? 2 : 0;
}

// The `[pop3]` keys of the OAuth 2.0 registration and servers, in the order
// a save writes them (only those the file holds).
struct GlobalText {
    const char* key;
    std::string OAuthOverrides::*field;
};
constexpr GlobalText kOAuthKeys[] = {
    {"oauth_microsoft_client_id", &OAuthOverrides::microsoftClientId},
    {"oauth_google_client_id", &OAuthOverrides::googleClientId},
    {"oauth_google_client_secret", &OAuthOverrides::googleClientSecret},
    {"oauth_authorize_url", &OAuthOverrides::authorizeUrl},
    {"oauth_token_url", &OAuthOverrides::tokenUrl},
};

// Whether url_decode gives back exactly what the text means: every "%" has
// two hexadecimal digits after it and none stands for a zero byte.
bool percent_encoding_is_exact(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        if (i + 2 >= text.size() || !is_hex_digit(text[i + 1]) || !is_hex_digit(text[i + 2])) return false;
        if (text[i + 1] == '0' && text[i + 2] == '0') return false;
        i += 2;
    }
    return true;
}

// One account's values. Everything the loader takes is noted in `file` when
// it cannot be written back as it stands, so that the file is kept aside.
class AccountValues {
public:
    AccountValues(SettingsReading& file, NumberedSection section) : file_(file), section_(section) {}

    std::optional<std::string> text(const char* key) { return file_.text_in(section_, key, kSectionSentinel); }
    std::optional<int> number(const char* key) { return file_.number_in(section_, key, kSectionSentinel); }

    std::optional<std::string> decoded(const char* key) {
        const std::optional<std::string> value = text(key);
        if (!value) return std::nullopt;
        if (!percent_encoding_is_exact(*value)) file_.note_inexact();
        return decoded_text(value->c_str());
    }

    // Only upper-case hexadecimal pairs that each give a byte are read back
    // as what a save writes.
    std::optional<std::string> password() {
        const std::optional<std::string> hex = text("password");
        if (!hex) return std::nullopt;
        // Made in place and returned as it is: no second clear copy.
        std::optional<std::string> password(password_from_file(hex->c_str()));
        if (password_to_file(*password) != *hex) file_.note_inexact();
        return password;
    }

    // Kept for IMAP accounts alone: a file without it is POP3, as before. A
    // name the plug-in does not know would be dropped at the next save.
    MailProtocol protocol() {
        const std::optional<std::string> value = text("protocol");
        if (!value) return MailProtocol::Pop3;
        const MailProtocol named = protocol_named(*value);
        if (named == MailProtocol::Pop3 && !value->empty() && !ascii_iequals(value->c_str(), "pop3"))
            file_.note_inexact();
        return named;
    }

    // `auth=oauth2` with `oauth_provider`, kept for OAuth 2.0 accounts alone:
    // a file without them signs in with the password, as before. A value the
    // plug-in does not know would be dropped at the next save.
    OAuthProvider provider() {
        const std::optional<std::string> auth = text("auth");
        if (!auth) return OAuthProvider::None;
        if (*auth != kOAuthAuth) {
            file_.note_inexact();
            return OAuthProvider::None;
        }
        const std::optional<std::string> name = text("oauth_provider");
        const std::optional<OAuthProvider> provider = name ? provider_from_key(*name) : std::nullopt;
        if (!provider) file_.note_inexact();
        return provider.value_or(OAuthProvider::None);
    }

private:
    SettingsReading& file_;
    const NumberedSection section_;
};

// One section as read, before it reaches its account.
struct AccountSection {
    std::string address;
    std::optional<std::string> username, password, serverName, port, program, args, display;
    std::optional<int> useTls, attempt;
    MailProtocol protocol = MailProtocol::Pop3;
    OAuthProvider provider = OAuthProvider::None;
    std::optional<std::string> protectedRefresh;
};

AccountSection read_account(AccountValues values, std::string address) {
    AccountSection read;
    read.address = std::move(address);
    read.username = values.text("username");
    read.password = values.password();
    read.serverName = values.text("servername");
    read.port = values.text("port");
    read.protocol = values.protocol();
    read.useTls = values.number("use_tls");
    read.program = values.decoded("program");
    read.args = values.decoded("args");
    read.attempt = values.number("attempt");
    read.display = values.decoded("display");
    read.provider = values.provider();
    if (read.provider != OAuthProvider::None) read.protectedRefresh = values.text("oauth_refresh");
    return read;
}

template <typename Field>
void take(Field& field, std::optional<std::string>& value) {
    if (value) field = std::move(*value);
}

// A missing key leaves the field as it was.
void apply_account(AccountSection& read, MailAccount& account) {
    take(account.username, read.username);
    if (read.password) {
        // The account keeps the one clear copy: the old one and the one
        // read are wiped once it has been taken over.
        if (account.password) wipe_secret(*account.password);
        account.password = *read.password;
        wipe_secret(*read.password);
    }
    take(account.serverName, read.serverName);
    take(account.port, read.port);
    account.protocol = read.protocol == MailProtocol::Imap ? 1 : 0;
    // Written only where the choice differs from the port's: without it the
    // port decides, as it did before the key existed. 2 is STARTTLS.
    if (read.useTls)
        account.useTls = static_cast<int>(tls_choice_of(*read.useTls));
    else
        account.useTls = tls_by_default(account_protocol(account), account.port.c_str()) ? 1 : 0;
    take(account.program, read.program);
    take(account.args, read.args);
    if (read.attempt) account.interval = *read.attempt;
    take(account.display, read.display);
    account.oauthProvider = provider_number(read.provider);
    if (read.protectedRefresh) account.protectedRefresh = std::move(*read.protectedRefresh);
}

void save_account(SettingsWriter& file, int number, const MailAccount& account) {
    file.header(numbered_section("account %d", number).c_str());
    file.value("address", account.address.c_str());
    file.value("username", account.username.c_str());
    if (account.password) file.value("password", password_to_file(*account.password).c_str());
    file.value("servername", account.serverName.c_str());
    file.value("port", account.port.c_str());
    if (account.program) file.value("program", encoded_text(*account.program).c_str());
    if (account.args) file.value("args", encoded_text(*account.args).c_str());
    file.value("attempt", account.interval.load());
    if (account.display) file.value("display", encoded_text(*account.display).c_str());
    const MailProtocol protocol = account_protocol(account);
    if (protocol == MailProtocol::Imap) file.value("protocol", std::string(protocol_value(protocol)).c_str());
    // STARTTLS is no port's own way: written for every such account, and
    // for no other, so every file from before it reads and writes as it did.
    const TlsChoice tls = tls_choice_of(account.useTls.load());
    if (tls == TlsChoice::StartTls ||
        (tls == TlsChoice::FromFirstByte) != tls_by_default(protocol, account.port.c_str()))
        file.value("use_tls", static_cast<int>(tls));
    if (const OAuthProvider provider = account_provider(account); provider != OAuthProvider::None) {
        file.value("auth", std::string(kOAuthAuth).c_str());
        file.value("oauth_provider", std::string(provider_key(provider)).c_str());
        // Only ever the DPAPI-protected form; never the token itself.
        if (!account.protectedRefresh.empty()) file.value("oauth_refresh", account.protectedRefresh.c_str());
    }
}

}  // namespace

void load_settings() {
    SettingsReading file = settings_open(kFileName, "accounts");
    if (std::optional<int> v = file.number(kGlobalSection, "use_alert", kGlobalSentinel)) g_useAlert = *v;
    if (std::optional<int> v = file.number(kGlobalSection, "use_section", kGlobalSentinel)) g_useSection = *v;
    if (std::optional<int> v = file.number(kGlobalSection, "idle_renewal", kGlobalSentinel)) g_idleRenewal = *v;
    if (std::optional<int> v = file.number(kGlobalSection, "oauth_sign_in_seconds", kGlobalSentinel))
        g_signInSeconds = *v;
    OAuthOverrides overrides;
    for (const GlobalText& key : kOAuthKeys)
        if (std::optional<std::string> v = file.text(kGlobalSection, key.key, kGlobalSentinel))
            overrides.*key.field = std::move(*v);
    // Every numbered section, whatever gaps a hand-edited file has between
    // them and however it wrote their names, in the order of their numbers.
    const std::vector<NumberedSection> numbered = file.numbered("account");
    std::vector<AccountSection> sections;
    sections.reserve(numbered.size());  // never moved: each password read is wiped where it lies
    std::unordered_set<std::string> addresses;
    for (const NumberedSection& section : numbered) {
        std::optional<std::string> address = file.text_in(section, "address", kSectionSentinel);
        if (!address) continue;
        // A later section of the same account replaces the earlier one's
        // values, which a save then no longer holds.
        if (!addresses.insert(address_key(address->c_str())).second) file.note_inexact();
        sections.push_back(read_account(AccountValues(file, section), std::move(*address)));
    }
    settings_keep_aside_unless_exact(kFileName, file);
    {
        // The worker may be reading the texts of accounts a later "start"
        // refreshes: they are replaced while the list is held, once for the
        // whole file rather than once per text (a wait on the named mutex
        // costs a trip to the system).
        MailListLock lock;
        g_oauthOverrides = std::move(overrides);
        for (AccountSection& read : sections) apply_account(read, *new_account(read.address.c_str()));
    }
}

void save_settings() {
    // The worker saves too (a new refresh token, a grant refused): one save
    // at a time, and the refresh tokens and registration keys read as they
    // stand.
    MailListLock lock;
    SettingsWriter file(kFileName, kTempFileName);
    if (!file.ok()) return;
    file.header(kGlobalSection);
    file.value("use_alert", g_useAlert.load());
    file.value("use_section", g_useSection.load());
    // Written only where the file chose one: files stay as they were.
    if (g_idleRenewal.load() != kImapRenewalSeconds) file.value("idle_renewal", g_idleRenewal.load());
    if (g_signInSeconds.load() != kSignInSeconds) file.value("oauth_sign_in_seconds", g_signInSeconds.load());
    int number = 0;
    for (const GlobalText& key : kOAuthKeys)
        if (!(g_oauthOverrides.*key.field).empty()) file.value(key.key, (g_oauthOverrides.*key.field).c_str());
    for (const MailAccount* a = first_account(); a != nullptr; a = a->next.get())
        if (a->deleted == 0) save_account(file, number++, *a);
    file.commit();
}
