// The decoders of values read from the settings files, which a user (or
// anything that can write into the settings folder) controls: url_decode and
// the percent-encoded texts, the password reader, the number reader,
// replace_all, and the look at a whole file that tells text from junk. The input's fields (cut at 0x1E) are values as
// the profile reader returns them: texts without a zero byte.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frame/settings/settings_store.h"
#include "frame/text/text_routines.h"
#include "fuzz_input.h"
#include "pop3/accounts/mail_values.h"
#include "pop3/shown/mail_texts.h"

namespace {

bool only_bytes_of(const std::string& text, const char* allowed) {
    return text.find_first_not_of(allowed) == std::string::npos;
}

std::size_t count_of(const std::string& text, const std::string& search) {
    std::size_t n = 0;
    for (std::size_t at = text.find(search); at != std::string::npos; at = text.find(search, at + search.size())) ++n;
    return n;
}

void check_percent_texts(const std::string& value) {
    char* decoded = url_decode(value.c_str());
    FUZZ_CHECK(decoded != nullptr);
    FUZZ_CHECK(std::strlen(decoded) <= value.size());
    std::free(decoded);

    const std::string encoded = encoded_text(value);
    FUZZ_CHECK(only_bytes_of(encoded, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_%"));
    FUZZ_CHECK(decoded_text(encoded.c_str()) == value);

    for (std::size_t i = 0; i + 1 < value.size(); ++i) (void)hex_pair_value(value.c_str() + i);
}

void check_password(const std::string& value) {
    const std::string read = password_from_file(value.c_str());
    FUZZ_CHECK(read.size() <= (value.size() + 1) / 2);
    FUZZ_CHECK(read.find('\0') == std::string::npos);

    const std::string stored = password_to_file(value);
    FUZZ_CHECK(stored.size() == 2 * value.size());
    FUZZ_CHECK(only_bytes_of(stored, "0123456789ABCDEF"));
    FUZZ_CHECK(password_from_file(stored.c_str()) == value);
}

void check_numbers(const std::string& value) {
    const int number = settings_atoi(value.c_str());
    FUZZ_CHECK(settings_atoi(std::to_string(number).c_str()) == number);
    const int seconds = interval_seconds_from_field(value.c_str());
    FUZZ_CHECK(interval_seconds_from_field(interval_minutes_text(seconds).c_str()) / 60 == seconds / 60);
}

void check_replace_all(const std::string& text, const std::string& search, const std::string& replacement) {
    char* copy = nullptr;
    FUZZ_CHECK(set_string(&copy, text.c_str()) == 1);
    char* result = replace_all(copy, search.c_str(), replacement.c_str());
    FUZZ_CHECK(result != nullptr);
    if (!search.empty()) {
        const std::size_t n = count_of(text, search);
        FUZZ_CHECK(std::strlen(result) == text.size() - n * search.size() + n * replacement.size());
    } else {
        FUZZ_CHECK(std::strcmp(result, text.c_str()) == 0);
    }
    std::free(result);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string whole(input_text(data, size));
    if (settings_text_is_readable(whole)) FUZZ_CHECK(whole.empty() || whole.find('[') != std::string::npos);
    FUZZ_CHECK(carries_line_break_or_nul(whole) ==
               (whole.find_first_of(std::string("\r\n\0", 3)) != std::string::npos));
    const auto fields = split_at_cuts(input_text(data, size));
    std::string values[3];
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // The profile reader's value ends at the first zero byte.
        const std::string value(fields[i].substr(0, fields[i].find('\0')));
        check_percent_texts(value);
        check_password(value);
        check_numbers(value);
        if (i < 3) values[i] = value;
    }
    check_replace_all(values[0], values[1], values[2]);
    return 0;
}
