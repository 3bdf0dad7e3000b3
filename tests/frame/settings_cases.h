// Settings files and what the profile reader gives for their keys: one
// table for the parser's native test and for the check of the same cases
// against Windows' own reader inside Wine.
#pragma once

#include <optional>
#include <string>
#include <vector>

// No value and an empty value are different answers: "k=" gives an empty string, while a bare "k"
// gives nothing.
struct SettingsLookup {
    const char* section;
    const char* key;
    std::optional<std::string> value;  // nothing: missing
};

// The file is held as raw bytes with its own line ends and marks. The UTF-16 rows contain NUL
// bytes, so they need the s suffix; a plain literal would end at the first NUL.
struct SettingsCase {
    const char* what;
    std::string file;
    std::vector<SettingsLookup> lookups;
};

// Inline, so that more than one source file can include the table.
inline std::vector<SettingsCase> settings_reading_cases() {
    using namespace std::string_literals;
    const std::string longValue(1100, 'v');
    // The order of steps shows in the results. Quotes go before the cut: 1022 letters in quotes
    // are 1024 bytes, and cutting first would lose the closing quote and keep the opening one. The
    // search stops at the first match, so a bare "k" hides the "k=1" after it, and a second
    // section of the same name is not looked into. Marked Unicode files are converted: C3 A9
    // becomes E9, E2 82 AC becomes 80, and a character that Windows-1252 lacks becomes a question
    // mark.
    return {
        {"names in any letter case",
         "[Pop3]\r\nUse_Alert=1\r\n",
         {{"pop3", "use_alert", "1"}, {"POP3", "USE_ALERT", "1"}}},
        {"first key of a name wins", "[s]\r\nk=1\r\nK=2\r\n", {{"s", "k", "1"}}},
        {"only the first section of a name is searched",
         "[s]\r\nk=1\r\n[S]\r\nk=2\r\nj=3\r\n",
         {{"s", "k", "1"}, {"s", "j", std::nullopt}}},
        {"blanks around names and values", "  [ s ]  \r\n \tk \v= \f v v \t\r\n", {{"s", "k", "v v"}}},
        {"a non-breaking space is no blank", "[s]\r\nk=\xA0v\xA0\r\n", {{"s", "k", "\xA0v\xA0"}}},
        {"quotes of one kind around a value go",
         "[s]\r\na=\"x\"\r\nb='y'\r\nc=\"z'\r\nd=\"\r\ne=\"\"\r\nf= \" q \" \r\n",
         {{"s", "a", "x"}, {"s", "b", "y"}, {"s", "c", "\"z'"}, {"s", "d", "\""}, {"s", "e", ""}, {"s", "f", " q "}}},
        {"CR, LF and CR LF end lines", "[s]\nk=1\rj=2\r\ni=3", {{"s", "k", "1"}, {"s", "j", "2"}, {"s", "i", "3"}}},
        {"split at the first =", "[s]\r\nk==1\r\n=v\r\n", {{"s", "k", "=1"}, {"s", "", "v"}}},
        {"a key without = is missing and hides a later one", "[s]\r\nk\r\nk=1\r\n", {{"s", "k", std::nullopt}}},
        {"an empty value is a value", "[s]\r\nk=\r\n", {{"s", "k", ""}}},
        {"the name runs to the last ]",
         "[s]x]\r\nk=1\r\n[t] junk\r\nj=2\r\n",
         {{"s]x", "k", "1"}, {"s", "k", std::nullopt}, {"t", "j", "2"}}},
        {"a [ line without ] is a key line", "[s\r\nk=1\r\n", {{"s", "k", std::nullopt}, {"", "k", "1"}}},
        {"lines before a header have the empty name",
         "k=0\r\n[s]\r\nk=1\r\n[]\r\nj=2\r\n",
         {{"", "k", "0"}, {"s", "k", "1"}, {"", "j", std::nullopt}}},
        {"a value is cut to 1023 bytes after its quotes go",
         "[s]\r\nlong=" + longValue + "\r\nq=\"" + std::string(1022, 'q') + "\"\r\n",
         {{"s", "long", longValue.substr(0, 1023)}, {"s", "q", std::string(1022, 'q')}}},
        {"bytes above 0x7F as they stand", "[s]\r\nk=\xE9\x81\x8D\x80\r\n", {{"s", "k", "\xE9\x81\x8D\x80"}}},
        {"UTF-8 after its mark, in Windows-1252",
         "\xEF\xBB\xBF[s]\r\nk=\xC3\xA9\xE2\x82\xAC\xE4\xB8\x80\r\n",
         {{"s", "k", "\xE9\x80?"}}},
        {"UTF-16 after its mark", "\xFF\xFE[\0s\0]\0\r\0\n\0k\0=\0\xE9\0\xAC\x20\r\0\n\0"s, {{"s", "k", "\xE9\x80"}}},
        {"UTF-16 big-endian after its mark", "\xFE\xFF\0[\0s\0]\0\n\0k\0=\0v"s, {{"s", "k", "v"}}},
        {"missing file, section or key", "", {{"s", "k", std::nullopt}}},
    };
}
