// The settings file parser, which reads whatever lies in the settings folder.
// The whole input is a file: every name it seems to hold is looked up, with
// the bounds checked. Then its fields (cut at 0x1E) are taken three by three
// as section, key and value, written the way the settings writer writes them,
// and read back: what the writer can express comes back as it was written.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frame/settings/settings_document.h"
#include "fuzz_input.h"

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// A text the writer puts on a line that the reader gives back unchanged.
bool writable(const std::string& text, bool isName) {
    if (text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) return false;
    if (text.empty()) return !isName;
    if (blank(text.front()) || blank(text.back())) return false;
    if (isName) return text.find('=') == std::string::npos && text.find(']') == std::string::npos && text[0] != '[';
    const bool quoted = text.size() >= 2 && (text[0] == '"' || text[0] == '\'') && text.back() == text[0];
    return !quoted;
}

// Names a line seems to hold: a header's name and a key.
void names_of(std::string_view text, std::vector<std::string>& names) {
    std::size_t at = 0;
    while (at <= text.size() && names.size() < 64) {
        std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(at, end - at);
        if (const std::size_t open = line.find('['); open != std::string_view::npos) {
            const std::size_t close = line.rfind(']');
            if (close != std::string_view::npos && close > open)
                names.emplace_back(line.substr(open + 1, close - open - 1));
        }
        names.emplace_back(line.substr(0, line.find('=')));
        at = end + 1;
    }
}

void check_whole_file(std::string_view bytes) {
    const SettingsDocument document(bytes);
    std::vector<std::string> names{""};
    names_of(document.text(), names);
    for (const std::string& section : names) {
        for (const std::string& key : names) {
            const std::optional<SettingsText> value = document.find(section, key);
            if (!value) continue;
            FUZZ_CHECK(value->text.size() <= kSettingsValueSize - 1);
            FUZZ_CHECK(value->whole || value->text.size() == kSettingsValueSize - 1);
        }
    }
    for (const char* prefix : {"account ", "location ", ""}) {
        const std::vector<int> numbers = document.numbered_sections(prefix);
        FUZZ_CHECK(std::adjacent_find(numbers.begin(), numbers.end(), std::greater_equal<int>()) == numbers.end());
        for (int n : numbers) FUZZ_CHECK(n >= 0);
    }
    // A loader's walk: every numbered section, ordered, each of its keys.
    SettingsReading reading(bytes, true);
    for (const char* word : {"account", "location"}) {
        const std::vector<NumberedSection> sections = reading.numbered(word);
        for (std::size_t i = 0; i < sections.size(); ++i) {
            FUZZ_CHECK(sections[i].number >= 0);
            FUZZ_CHECK(i == 0 || sections[i - 1].number < sections[i].number ||
                       (sections[i - 1].number == sections[i].number && sections[i - 1].index < sections[i].index));
            for (const std::string& key : names) {
                const std::optional<std::string> value = reading.text_in(sections[i], key, "Not found");
                if (value) FUZZ_CHECK(value->size() <= kSettingsValueSize - 1);
            }
        }
    }
    // Without a byte-order mark nothing is converted.
    if (bytes.substr(0, 2) != "\xFF\xFE" && bytes.substr(0, 2) != "\xFE\xFF" && bytes.substr(0, 3) != "\xEF\xBB\xBF") {
        FUZZ_CHECK(document.text() == bytes);
        FUZZ_CHECK(document.converted_exactly());
    }
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), lower);
    return text;
}

struct Written {
    std::string section, key, value;
};

void check_written_file(const std::vector<std::string_view>& fields) {
    std::vector<Written> written;
    std::string file;
    for (std::size_t i = 0; i + 2 < fields.size(); i += 3) {
        Written w{std::string(fields[i]), std::string(fields[i + 1]), std::string(fields[i + 2])};
        if (!writable(w.section, true) || !writable(w.key, true) || !writable(w.value, false)) continue;
        file += "[" + w.section + "]\r\n" + w.key + "=" + w.value + "\r\n";
        written.push_back(std::move(w));
    }
    const SettingsDocument document(file);
    for (std::size_t i = 0; i < written.size(); ++i) {
        const Written& w = written[i];
        // Only the first section of a name counts, and in it the first key.
        bool shadowed = false;
        for (std::size_t j = 0; j < i && !shadowed; ++j) shadowed = lowered(written[j].section) == lowered(w.section);
        const std::optional<SettingsText> value = document.find(w.section, w.key);
        if (shadowed) continue;
        FUZZ_CHECK(value.has_value());
        const std::size_t longest = kSettingsValueSize - 1;
        FUZZ_CHECK(value->text == w.value.substr(0, longest));
        FUZZ_CHECK(value->whole == (w.value.size() <= longest));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = input_text(data, size);
    check_whole_file(input);
    check_written_file(split_at_cuts(input));
    return 0;
}
