/*
 * Turns accounts' aliases, counts, times and failure words into the strings that entries, tooltips
 * and alerts show, and converts the dialog's interval and port fields. The functions keep no state
 * between calls. Texts built through a fixed buffer are cut by snprintf at 1023 characters;
 * several of those joined as std::string are cut to the same size by hand. A null display name
 * becomes an empty one, so the rest of the sentence still appears.
 */
#include "pop3/shown/mail_texts.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame/text/text_routines.h"

namespace {

constexpr std::size_t kTextSize = 1024;

// The format must take a string first and an int after it. A format that uses only the string is
// fine too, because surplus printf arguments are ignored.
std::string formatted(const char* format, const char* text, int number) {
    char buffer[kTextSize] = {};
    std::snprintf(buffer, sizeof buffer, format, text != nullptr ? text : "", number);
    return buffer;
}

// replace_all works on heap texts it may release; this keeps that inside.
std::string replaced(const std::string& text, const char* search, const char* replacement) {
    // replace_all may release the copy, so only its result is used and freed afterwards. When
    // set_string gives 0 or replace_all gives null, the text comes back unreplaced.
    char* copy = nullptr;
    if (set_string(&copy, text.c_str()) == 0) return text;
    char* result = replace_all(copy, search, replacement);
    std::string out = result != nullptr ? result : text;
    std::free(result);
    return out;
}

}  // namespace

std::string entry_text(const char* display, int count) { return formatted("%s (%d)", display, count); }

// A null failureWords means the check succeeded. Hours and minutes are padded to two digits, so
// 9:05 reads "09:05".
std::string check_outcome_line(const std::tm& local, const std::string* failureWords) {
    char at[16] = {};
    std::snprintf(at, sizeof at, "%02d:%02d", local.tm_hour, local.tm_min);
    if (failureWords == nullptr) return std::string("Checked at ") + at;
    return std::string("Check failed at ") + at + ": " + *failureWords;
}

std::string entry_tooltip(const char* display, int count, const std::string& outcomeLine) {
    std::string tooltip = entry_text(display, count);
    if (!outcomeLine.empty()) tooltip += "\r\n" + outcomeLine;
    // The cut comes after the joining, so an overlong tooltip loses the end of its outcome line
    // first. 1023 characters leave room for the terminator in a 1024-byte buffer.
    if (tooltip.size() > kTextSize - 1) tooltip.resize(kTextSize - 1);
    return tooltip;
}

std::string secure_connection_failed_text(const char* display, const std::string& reason) {
    // All trailing periods are stripped before one is added back: "timed out..." ends as "timed
    // out."
    std::string why = reason;
    while (!why.empty() && why.back() == '.') why.pop_back();
    std::string text = std::string(display != nullptr ? display : "") + ": Secure connection failed: " + why + ".";
    if (text.size() > kTextSize - 1) text.resize(kTextSize - 1);
    return text;
}

std::string new_mail_alert_text(const char* display, int count) {
    char buffer[kTextSize] = {};
    // Only a count of exactly 1 takes the singular; 0 reads "0 messages".
    std::snprintf(buffer, sizeof buffer, "%s: You have %d %s in your inbox.", display != nullptr ? display : "", count,
                  count == 1 ? "message" : "messages");
    return buffer;
}

std::string login_failure_text(const char* display, bool passwordRefused) {
    // The final 0 only fills the number parameter; neither format prints it.
    return formatted(
        passwordRefused ? "%s: Login failure.  Invalid password." : "%s: Login failure.  Invalid username.", display,
        0);
}

// The limit is printed for TooLong only; any other fault gives the line-break wording and ignores
// it.
std::string not_checked_text(const char* display, const char* what, WireFault fault, int limit) {
    char buffer[kTextSize] = {};
    display = display != nullptr ? display : "";
    what = what != nullptr ? what : "";
    if (fault == WireFault::TooLong)
        std::snprintf(buffer, sizeof buffer, "%s: not checked: its %s is longer than %d characters.", display, what,
                      limit);
    else
        std::snprintf(buffer, sizeof buffer, "%s: not checked: its %s holds a line break or a NUL character.", display,
                      what);
    return buffer;
}

// The ampersand must go first. In the other order "<" would become "&lt;" and then "&amp;lt;". As
// it stands, "a<b&c" gives "a&lt;b&amp;c".
std::string escape_alert_markup(const std::string& text) { return replaced(replaced(text, "&", "&amp;"), "<", "&lt;"); }

std::string ctime_text(const std::tm& local) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const char* day = (local.tm_wday >= 0 && local.tm_wday < 7) ? kDays[local.tm_wday] : "???";
    const char* month = (local.tm_mon >= 0 && local.tm_mon < 12) ? kMonths[local.tm_mon] : "???";
    char buffer[64] = {};
    std::snprintf(buffer, sizeof buffer, "%s %s %02d %02d:%02d:%02d %d", day, month, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec, local.tm_year + 1900);
    return buffer;
}

// The division drops a part minute: 150 seconds show as "2".
std::string interval_minutes_text(int seconds) { return std::to_string(seconds / 60); }

int interval_seconds_from_field(const char* minutes) {
    // Reading stops at the first character that is not a digit, so "15 min" gives 900 seconds;
    // null or text without a number gives 0.
    const long long value = std::strtoll(minutes != nullptr ? minutes : "", nullptr, 10);
    // The limit is tested before multiplying. 35791394 minutes still fit as 2147483640 seconds;
    // one minute more would pass INT_MAX, so it is clamped.
    if (value > INT_MAX / 60) return INT_MAX;
    if (value < INT_MIN / 60) return INT_MIN;
    return static_cast<int>(value * 60);
}

bool is_port_text(const char* text) {
    // Five characters at most keep the value at or below 99999, so the sum below cannot overflow.
    // Leading zeros pass: "00080" is port 80.
    if (text == nullptr || *text == '\0' || std::strlen(text) > 5) return false;
    int value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + (*p - '0');
    }
    return value >= 1 && value <= 65535;
}

std::string imap_login_failure_text(const std::string& display) {
    return display + ": Login failure.  Invalid username or password.";
}

std::string unread_mail_alert_text(const std::string& display, int count) {
    return display + ": You have " + std::to_string(count) + (count == 1 ? " unread message." : " unread messages.");
}

std::string sign_in_again_text(const char* display) {
    std::string text = std::string(display != nullptr ? display : "") + ": sign in again";
    if (text.size() > kTextSize - 1) text.resize(kTextSize - 1);
    return text;
}

std::string not_signed_in_text(const char* display) {
    std::string text =
        std::string(display != nullptr ? display : "") + ": not signed in: choose \"Sign in...\" on this entry's menu";
    if (text.size() > kTextSize - 1) text.resize(kTextSize - 1);
    return text;
}
