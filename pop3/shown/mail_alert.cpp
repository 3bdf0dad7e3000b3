/*
 * Raises the host's mail alert and starts an account's e-mail program, from the alert's link or
 * directly. The alert carries a connection id as heap text, not a pointer; on a click the callback
 * turns it back into a number and looks the connection up under the list lock, so a connection
 * that is gone starts nothing. The text is freed when the host reports the alert destroyed.
 */
#include "pop3/shown/mail_alert.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "frame/host/host_calls.h"
#include "pop3/accounts/mail_connection.h"

namespace {

// What the launch needs, copied while the connection list is held.
struct LaunchTarget {
    std::string program;
    std::optional<std::string> args;
};

std::optional<LaunchTarget> launch_target(const MailAccount& account) {
    if (!account.program) return std::nullopt;
    return LaunchTarget{*account.program, account.args};
}

void launch(const LaunchTarget& target) {
    ShellExecuteA(nullptr, "open", target.program.c_str(), target.args ? target.args->c_str() : nullptr, nullptr,
                  SW_SHOW);
}

void launch_for_connection_id(int id) {
    std::optional<LaunchTarget> target;
    {
        MailListLock lock;
        Connection* c = find_connection_by_id(id);
        if (is_found(c) && c->account != nullptr) target = launch_target(*c->account);
    }
    // The shell may take its time: the list is not held meanwhile.
    if (target) launch(*target);
}

}  // namespace

// The memory comes from malloc because the alert's side releases it with free; the result is null
// when the allocation fails.
char* alert_data_text(int connectionId) {
    // Room for any int, sign included.
    char* data = static_cast<char*>(std::malloc(12));
    if (data != nullptr) std::snprintf(data, 12, "%d", connectionId);
    return data;
}

int raise_mail_alert(const char* kind, const char* text, char* data) {
    if (!host_available()) {
        std::free(data);  // no host to hand it back for release
        return 0;
    }
    AlertRecord alert;
    // Zeroed first, so that the fields not set below reach the host as zero or null.
    std::memset(&alert, 0, sizeof alert);
    alert.text = text;
    alert.kind = kind;
    alert.enabled = 1;
    alert.callback = mail_alert_callback;
    alert.data = data;
    return host_call("systraySetAlert", &alert);
}

int VCALL mail_alert_callback(int, int, const char* event, void* kind, void* data) {
    if (event == nullptr) return 0;
    if (std::strcmp(event, "alert_linkClick") == 0) {
        const char* kindText = static_cast<const char*>(kind);
        // Only the link of a "mail" alert starts a program; null data, as after a failed
        // allocation, starts nothing.
        if (kindText != nullptr && std::strcmp(kindText, "mail") == 0 && data != nullptr)
            launch_for_connection_id(std::atoi(static_cast<const char*>(data)));
    } else if (std::strcmp(event, "alert_destroy") == 0) {
        std::free(data);
    }
    return 0;
}

void launch_mail_client(const MailAccount& account) {
    if (std::optional<LaunchTarget> target = launch_target(account)) launch(*target);
}
