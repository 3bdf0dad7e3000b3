/*
 * Reads a warning's timestamp into both the moment it names and the local clock fields as written,
 * and formats such fields for display. parse_warning_time checks the fixed-width date and time
 * first, then walks the optional seconds and the offset with `at`. days_from_civil is the shared
 * base: the UTC seconds and the weekday both come from its day count.
 */
#include "skyvane/warnings/warning_time.h"

namespace {

// The digits at `at`, `count` of them, as a number; nothing when any is not
// a digit.
std::optional<int> digits_at(std::string_view text, std::size_t at, std::size_t count) {
    if (at + count > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

bool leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// `month` must be 1 to 12, as it indexes the table; the parser tests the month before it calls
// this.
int days_in_month(int year, int month) {
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leap(year) ? 29 : kDays[month - 1];
}

}  // namespace

std::int64_t days_from_civil(int year, int month, int day) {
    // Howard Hinnant's algorithm: years begin in March, so the leap day is
    // the last of its year.
    const std::int64_t y = month <= 2 ? year - 1 : year;
    // Rounds down for negative years too: year -1 falls in era -1 as year 399 of it, so yearOfEra
    // stays within 0 to 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yearOfEra = y - era * 400;
    // March counts as month 0 and February as 11. For 1 March this gives 2 / 5 + 0 = 0, and for 1
    // January (153 * 10 + 2) / 5 + 0 = 306.
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
    return era * 146097 + dayOfEra - 719468;
}

const char* weekday_name(int year, int month, int day) {
    constexpr const char* kNames[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};  // 1970-01-01 was a Thursday
    const std::int64_t days = days_from_civil(year, month, day);
    // The remainder of a negative count is negative, so 7 is added: 1969-12-31 is day -1, which
    // gives index 6, "Wed".
    return kNames[((days % 7) + 7) % 7];
}

std::optional<WarningTime> parse_warning_time(std::string_view text) {
    const std::optional<int> year = digits_at(text, 0, 4), month = digits_at(text, 5, 2), day = digits_at(text, 8, 2),
                             hour = digits_at(text, 11, 2), minute = digits_at(text, 14, 2);
    // A minute that was read proves at least 16 characters, so the separators may be indexed once
    // the tests before them have passed.
    if (!year || !month || !day || !hour || !minute || text[4] != '-' || text[7] != '-' ||
        (text[10] != 'T' && text[10] != 't') || text[13] != ':')
        return std::nullopt;
    if (*month < 1 || *month > 12 || *day < 1 || *day > days_in_month(*year, *month) || *hour > 23 || *minute > 59)
        return std::nullopt;
    std::size_t at = 16;
    int second = 0;
    if (at < text.size() && text[at] == ':') {
        const std::optional<int> s = digits_at(text, at + 1, 2);
        // Second 60 is let through for a leap second; in the sum below it equals the first second
        // of the next minute.
        if (!s || *s > 60) return std::nullopt;
        second = *s;
        at += 3;
        if (at < text.size() && text[at] == '.') {
            ++at;
            const std::size_t first = at;
            while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
            if (at == first) return std::nullopt;
        }
    }
    int offset = 0;
    if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) {
        ++at;
    } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        const std::optional<int> oh = digits_at(text, at + 1, 2), om = digits_at(text, at + 4, 2);
        if (!oh || !om || at + 3 >= text.size() || text[at + 3] != ':' || *oh > 23 || *om > 59) return std::nullopt;
        offset = (*oh * 3600 + *om * 60) * (text[at] == '-' ? -1 : 1);
        at += 6;
    } else {
        return std::nullopt;  // a time without its offset names no moment
    }
    if (at != text.size()) return std::nullopt;
    WarningTime time;
    time.year = *year;
    time.month = *month;
    time.day = *day;
    time.hour = *hour;
    time.minute = *minute;
    time.offsetSeconds = offset;
    // The offset is taken away to reach UTC: 17:45 at -06:00 has offset -21600, so 21600 seconds
    // are added and the moment is 23:45 UTC.
    time.utcSeconds = days_from_civil(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 + second - offset;
    return time;
}

std::string clock_12h(int hour, int minute) {
    // Hours 0 and 12 both show as 12, told apart by the suffix: 0:05 is "12:05 AM" and 12:05 is
    // "12:05 PM".
    const int shown = hour % 12 == 0 ? 12 : hour % 12;
    std::string text = std::to_string(shown) + ":";
    if (minute < 10) text += '0';
    return text + std::to_string(minute) + (hour < 12 ? " AM" : " PM");
}
