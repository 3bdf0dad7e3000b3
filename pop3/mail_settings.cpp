/*
 * Loads and saves the mail checker's global switches and its accounts in an ini file with one
 * global section and one numbered section per account. Loading creates an account for each section
 * in turn and fills it from the keys present, so a missing key leaves the value the account or
 * switch already had, or a default derived from its other settings. Saving walks the account list
 * and writes the same keys back, leaving out optional ones that are unset or equal to their
 * default. Texts shared with the worker are replaced under MailListLock.
 */
#include "mail_settings.h"

#include <optional>
#include <string>

#include "frame/settings/settings_store.h"
#include "imap_session.h"
#include "mail_account.h"
#include "mail_connection.h"
#include "mail_options.h"
#include "mail_values.h"

// These initial values stand when the file has no such key.
SharedInt g_useAlert{1};
SharedInt g_useSection{1};
SharedInt g_idleRenewal{kImapRenewalSeconds};

namespace {

constexpr const char* kFileName = "pop3.ini";
constexpr const char* kTempFileName = "pop3-temp.ini";
constexpr const char* kGlobalSection = "pop3";

// Tells an absent key, which gives nullopt, from a present one, so callers can leave a field alone
// when the file does not mention it.
std::optional<std::string> read_key(const std::string& section, const char* key) {
    std::string value;
    if (!settings_read(kFileName, section.c_str(), key, kSectionSentinel, value)) return std::nullopt;
    return value;
}

void read_switch(const char* key, SharedInt& flag) {
    std::string value;
    if (settings_read(kFileName, kGlobalSection, key, kGlobalSentinel, value)) flag = settings_atoi(value.c_str());
}

// The texts the worker reads are replaced while the list is held, so that
// the worker never reads one that is being freed.
void replace_shared_text(std::string& field, const std::optional<std::string>& value) {
    if (!value) return;
    MailListLock lock;
    field = *value;
}

// The order matters: port and protocol must be in place before the use_tls step, whose fallback is
// worked out from both.
void load_account(const std::string& section, MailAccount& account) {
    replace_shared_text(account.username, read_key(section, "username"));
    if (std::optional<std::string> hex = read_key(section, "password")) {
        MailListLock lock;
        account.password = password_from_file(hex->c_str());
    }
    replace_shared_text(account.serverName, read_key(section, "servername"));
    replace_shared_text(account.port, read_key(section, "port"));
    // Kept for IMAP accounts alone: a file without it is POP3, as before.
    const std::optional<std::string> protocol = read_key(section, "protocol");
    account.protocol = protocol && protocol_named(*protocol) == MailProtocol::Imap ? 1 : 0;
    // Written only where the choice differs from the port's: without it the
    // port decides, as it did before the key existed.
    if (std::optional<std::string> useTls = read_key(section, "use_tls"))
        account.useTls = settings_atoi(useTls->c_str()) != 0 ? 1 : 0;
    else
        account.useTls = tls_by_default(account_protocol(account), account.port.c_str()) ? 1 : 0;
    if (std::optional<std::string> program = read_key(section, "program"))
        account.program = decoded_text(program->c_str());
    if (std::optional<std::string> args = read_key(section, "args")) account.args = decoded_text(args->c_str());
    // Taken as the file gives it, even when under a minute; checked_interval applies the floor
    // where the interval is used.
    if (std::optional<std::string> attempt = read_key(section, "attempt"))
        account.interval = settings_atoi(attempt->c_str());
    if (std::optional<std::string> display = read_key(section, "display")) {
        // Decoded before the lock is taken, so the list is held only for the assignment.
        const std::string alias = decoded_text(display->c_str());
        MailListLock lock;
        account.display = alias;
    }
}

void save_account(SettingsWriter& file, int number, const MailAccount& account) {
    file.header(numbered_section("account %d", number).c_str());
    file.value("address", account.address.c_str());
    file.value("username", account.username.c_str());
    // An account without a password gets no key, so the next load leaves it unset again.
    if (account.password) file.value("password", password_to_file(*account.password).c_str());
    file.value("servername", account.serverName.c_str());
    file.value("port", account.port.c_str());
    if (account.program) file.value("program", encoded_text(*account.program).c_str());
    if (account.args) file.value("args", encoded_text(*account.args).c_str());
    file.value("attempt", account.interval.load());
    if (account.display) file.value("display", encoded_text(*account.display).c_str());
    const MailProtocol protocol = account_protocol(account);
    if (protocol == MailProtocol::Imap) file.value("protocol", std::string(protocol_value(protocol)).c_str());
    // The comparison mirrors the fallback in load_account, so a choice left out here is derived
    // again on load. A POP3 account on port 995 with TLS on writes nothing, while one on port 110
    // with TLS on writes use_tls as 1.
    if ((account.useTls != 0) != tls_by_default(protocol, account.port.c_str()))
        file.value("use_tls", account.useTls.load());
}

}  // namespace

void load_settings() {
    read_switch("use_alert", g_useAlert);
    read_switch("use_section", g_useSection);
    read_switch("idle_renewal", g_idleRenewal);
    // Sections count up from 0 and the first one without an address ends the loop: with accounts
    // 0, 1 and 3 in the file, 3 is not read.
    for (int number = 0;; ++number) {
        const std::string section = numbered_section("account %d", number);
        const std::optional<std::string> address = read_key(section, "address");
        if (!address) return;
        load_account(section, *new_account(address->c_str()));
    }
}

// If the writer cannot be set up, nothing is saved; commit is reached only after the last account
// has been written.
void save_settings() {
    SettingsWriter file(kFileName, kTempFileName);
    if (!file.ok()) return;
    file.header(kGlobalSection);
    file.value("use_alert", g_useAlert.load());
    file.value("use_section", g_useSection.load());
    // Written only where the file chose one: files stay as they were.
    if (g_idleRenewal.load() != kImapRenewalSeconds) file.value("idle_renewal", g_idleRenewal.load());
    int number = 0;
    // The number advances only for accounts that are kept, so a removed one leaves no gap for
    // load_settings to stop at: of three accounts with the second removed, the others become 0 and
    // 1.
    for (const MailAccount* a = first_account(); a != nullptr; a = a->next.get())
        if (a->deleted == 0) save_account(file, number++, *a);
    file.commit();
}
