#include "frame/settings/settings_document.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "frame/settings/settings_store.h"
#include "frame/text/ascii.h"

namespace {

std::string lower_name(std::string_view name) {
    std::string lower(name);
    for (char& c : lower) c = ascii_lower(c);
    return lower;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_profile_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_profile_blank(text.back())) text.remove_suffix(1);
    return text;
}

// Windows-1252's bytes 0x80 to 0x9F as characters; 0 where the code page
// has none (the reader keeps those five bytes as the same C1 characters).
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The Windows-1252 byte of a character, or nothing.
std::optional<char> cp1252_byte(std::uint32_t character) {
    // In these ranges byte and character have the same number. The rest is looked up: the euro
    // sign 0x20AC, first in the table, becomes 0x80.
    if (character < 0x80 || (character >= 0xA0 && character <= 0xFF)) return static_cast<char>(character);
    for (int i = 0; i < 32; ++i)
        if (kHighControls[i] == character) return static_cast<char>(0x80 + i);
    return std::nullopt;
}

class Cp1252Text {
public:
    void add(std::uint32_t character) {
        const std::optional<char> byte = cp1252_byte(character);
        text_ += byte.value_or('?');
        if (!byte) exact_ = false;
    }
    void broken() {
        text_ += '?';
        exact_ = false;
    }
    std::string text_;
    bool exact_ = true;
};

// One UTF-8 sequence at `at`: its character, or nothing (a broken sequence
// counts one byte).
std::optional<std::uint32_t> utf8_character(std::string_view bytes, std::size_t& at) {
    const auto lead = static_cast<unsigned char>(bytes[at++]);
    if (lead < 0x80) return lead;
    // The number of bytes to follow, or -1 for 0x80 to 0xC1, which cannot lead. 0xF5 and above
    // come out as 2 here and are turned away by the next check.
    int more = lead >= 0xF0 && lead <= 0xF4 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 && lead < 0xE0 ? 1 : -1;
    if (more < 0 || lead > 0xF4) return std::nullopt;
    // Keeps the lead's payload bits: 0x1F for one more byte, 0x0F for two, 0x07 for three. E2 82
    // AC gives 0x2, then 0x82, then 0x20AC.
    std::uint32_t character = lead & (0x3F >> more);
    const std::size_t start = at;
    for (int i = 0; i < more; ++i) {
        if (at >= bytes.size() || (static_cast<unsigned char>(bytes[at]) & 0xC0) != 0x80) {
            // Back to just after the lead, so that the bytes behind it are read afresh and a good
            // character there is not lost.
            at = start;
            return std::nullopt;
        }
        character = character << 6 | (static_cast<unsigned char>(bytes[at++]) & 0x3F);
    }
    // The lowest character each length may carry. E0 80 AF decodes to 0x2F, below 0x800, and is
    // refused because one byte would have held it.
    const std::uint32_t lowest[] = {0, 0x80, 0x800, 0x10000};
    if (character < lowest[more] || character > 0x10FFFF || (character >= 0xD800 && character <= 0xDFFF))
        return std::nullopt;
    return character;
}

void from_utf8(std::string_view bytes, Cp1252Text& out) {
    for (std::size_t at = 0; at < bytes.size();) {
        if (const std::optional<std::uint32_t> character = utf8_character(bytes, at))
            out.add(*character);
        else
            out.broken();
    }
}

void from_utf16(std::string_view bytes, bool bigEndian, Cp1252Text& out) {
    const auto unit = [&](std::size_t at) {
        const auto a = static_cast<unsigned char>(bytes[at]);
        const auto b = static_cast<unsigned char>(bytes[at + 1]);
        return static_cast<std::uint32_t>(bigEndian ? a << 8 | b : b << 8 | a);
    };
    std::size_t at = 0;
    for (; at + 1 < bytes.size(); at += 2) {
        const std::uint32_t u = unit(at);
        // The at + 3 test keeps the second unit inside the bytes. A full pair gives one '?', and
        // so does a lone surrogate.
        if (u >= 0xD800 && u <= 0xDBFF && at + 3 < bytes.size() && unit(at + 2) >= 0xDC00 && unit(at + 2) <= 0xDFFF) {
            out.broken();  // beyond the first plane: nothing in Windows-1252
            at += 2;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            out.broken();
        } else {
            out.add(u);
        }
    }
    if (at < bytes.size()) out.broken();  // half a unit at the end
}

// Strips one pair of matching quotes, as the reader does before it cuts.
std::string_view unquoted(std::string_view value) {
    // The size check keeps a single quote character from being taken as its own pair.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

bool canonical_number(std::string_view digits, int& number) {
    // Only the plain spelling passes: "0" and "12" do, "012" and "+12" do not. Ten digits fit in a
    // long long, so INT_MAX can be checked after the loop.
    if (digits.empty() || digits.size() > 10 || (digits.size() > 1 && digits.front() == '0')) return false;
    long long value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value > INT_MAX) return false;
    number = static_cast<int>(value);
    return true;
}

}  // namespace

SettingsDocument::SettingsDocument(std::string_view bytes) {
    Cp1252Text converted;
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        from_utf8(bytes.substr(3), converted);
    } else if (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF") {
        from_utf16(bytes.substr(2), bytes[0] == '\xFE', converted);
    } else {
        converted.text_.assign(bytes);
    }
    text_ = std::move(converted.text_);
    convertedExactly_ = converted.exact_;
    parse();
}

void SettingsDocument::parse() {
    sections_.push_back({{0, 0}, {}});  // the lines before the first header
    firstSection_.emplace("", 0);
    const std::string_view text = text_;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string_view::npos) end = text.size();
        add_line(at, end - at);
        // Steps over one break character. CR LF therefore gives an empty line in between, which
        // add_line drops.
        at = end + 1;
    }
}

void SettingsDocument::add_line(std::size_t at, std::size_t length) {
    const std::string_view text = text_;
    const std::string_view line = trimmed(text.substr(at, length));
    if (line.empty()) return;
    if (line.front() == '[') {
        // The last bracket closes the name, so "[a]b]" is the section "a]b". Without one the line
        // is read as an entry.
        const std::size_t close = line.rfind(']');
        if (close != std::string_view::npos) {
            const std::string_view name = trimmed(line.substr(1, close - 1));
            sections_.push_back({span_of(name), {}});
            // emplace keeps the first of repeated headers. Entries under a later one go to a
            // section of their own, which find does not reach.
            firstSection_.emplace(lower_name(name), sections_.size() - 1);
            return;
        }
    }
    // Cut at the first '=', so "a = b = c" gives the key "a" and the value "b = c". A line without
    // '=' has no value at all, which differs from an empty one.
    const std::size_t equals = line.find('=');
    Entry entry;
    if (equals == std::string_view::npos) {
        entry.key = span_of(line);
    } else {
        entry.key = span_of(trimmed(line.substr(0, equals)));
        entry.value = span_of(trimmed(line.substr(equals + 1)));
    }
    sections_.back().entries.push_back(entry);
}

// `part` must be a piece of text_ itself, not of a copy, or the pointer difference means nothing.
SettingsDocument::Span SettingsDocument::span_of(std::string_view part) const {
    return {static_cast<std::size_t>(part.data() - text_.data()), part.size()};
}

std::string_view SettingsDocument::view(Span span) const { return std::string_view(text_).substr(span.at, span.size); }

std::optional<SettingsText> SettingsDocument::find(std::string_view section, std::string_view key) const {
    const auto found = firstSection_.find(lower_name(trimmed(section)));
    if (found == firstSection_.end()) return std::nullopt;
    return find_entry(sections_[found->second], key);
}

std::optional<SettingsText> SettingsDocument::find_in(std::size_t index, std::string_view key) const {
    if (index >= sections_.size()) return std::nullopt;
    return find_entry(sections_[index], key);
}

std::optional<SettingsText> SettingsDocument::find_entry(const Section& section, std::string_view key) const {
    section.used = true;
    key = trimmed(key);
    for (const Entry& entry : section.entries) {
        if (!ascii_iequals(view(entry.key), key)) continue;
        // A line without "=" reads as missing, and a save writes a value in
        // its place: it stays unused.
        if (!entry.value) return std::nullopt;
        entry.used = true;
        const std::string_view value = unquoted(view(*entry.value));
        constexpr std::size_t kLongest = kSettingsValueSize - 1;
        if (value.size() > kLongest) return SettingsText{std::string(value.substr(0, kLongest)), false};
        return SettingsText{std::string(value), true};
    }
    return std::nullopt;
}

std::vector<int> SettingsDocument::numbered_sections(std::string_view prefix) const {
    std::vector<int> numbers;
    for (std::size_t i = 1; i < sections_.size(); ++i) {
        const std::string_view name = view(sections_[i].name);
        int number = 0;
        if (name.size() <= prefix.size() || !ascii_iequals(name.substr(0, prefix.size()), prefix)) continue;
        if (canonical_number(name.substr(prefix.size()), number)) numbers.push_back(number);
    }
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
}

std::vector<NumberedSection> SettingsDocument::numbered(std::string_view word) const {
    std::vector<NumberedSection> found;
    for (std::size_t i = 1; i < sections_.size(); ++i) {
        const std::string_view name = view(sections_[i].name);
        if (name.size() <= word.size() || !ascii_iequals(name.substr(0, word.size()), word)) continue;
        std::string_view digits = name.substr(word.size());
        std::size_t blanks = 0;
        while (blanks < digits.size() && is_profile_blank(digits[blanks])) ++blanks;
        digits.remove_prefix(blanks);
        long long value = 0;
        bool allDigits = !digits.empty();
        for (char c : digits) {
            if (c < '0' || c > '9') allDigits = false;
            if (allDigits && value <= INT_MAX) value = value * 10 + (c - '0');
        }
        if (!allDigits || value > INT_MAX) continue;
        int canonical = 0;
        const bool written = blanks == 1 && name[word.size()] == ' ' && canonical_number(digits, canonical);
        found.push_back({static_cast<int>(value), i, written});
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const NumberedSection& a, const NumberedSection& b) { return a.number < b.number; });
    return found;
}

bool SettingsDocument::everything_used() const {
    for (std::size_t i = 0; i < sections_.size(); ++i) {
        const Section& section = sections_[i];
        // The lines before the first header are no section a save writes.
        if (i > 0 && !section.used) return false;
        for (const Entry& entry : section.entries)
            if (!entry.used) return false;
    }
    return true;
}

SettingsReading::SettingsReading(std::string_view bytes, bool complete)
    : bytes_(bytes), document_(bytes), exact_(complete && document_.converted_exactly()) {}

std::optional<std::string> SettingsReading::taken(std::optional<SettingsText> value, std::string_view sentinel) {
    if (!value || value->text == sentinel) return std::nullopt;
    if (!value->whole) exact_ = false;
    return std::move(value->text);
}

std::optional<int> SettingsReading::as_number(std::optional<std::string> value) {
    if (!value) return std::nullopt;
    const int number = settings_atoi(value->c_str());
    if (std::to_string(number) != *value) exact_ = false;
    return number;
}

std::optional<std::string> SettingsReading::text(std::string_view section, std::string_view key,
                                                 std::string_view sentinel) {
    return taken(document_.find(section, key), sentinel);
}

std::optional<int> SettingsReading::number(std::string_view section, std::string_view key, std::string_view sentinel) {
    return as_number(text(section, key, sentinel));
}

std::vector<NumberedSection> SettingsReading::numbered(std::string_view word) {
    std::vector<NumberedSection> sections = document_.numbered(word);
    for (std::size_t i = 0; i < sections.size(); ++i) {
        // A name a save would not write, or a number given twice: a save
        // numbers them afresh.
        if (!sections[i].canonical) exact_ = false;
        if (i > 0 && sections[i].number == sections[i - 1].number) exact_ = false;
    }
    return sections;
}

std::optional<std::string> SettingsReading::text_in(const NumberedSection& section, std::string_view key,
                                                    std::string_view sentinel) {
    return taken(document_.find_in(section.index, key), sentinel);
}

std::optional<int> SettingsReading::number_in(const NumberedSection& section, std::string_view key,
                                              std::string_view sentinel) {
    return as_number(text_in(section, key, sentinel));
}

bool SettingsReading::readable() const { return settings_text_is_readable(document_.text()); }
