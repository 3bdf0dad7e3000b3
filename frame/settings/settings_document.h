// A settings file read once and parsed in memory, by the rules Windows'
// profile reader applies to it, so that a loader asks for thousands of keys
// without going back to the disk. Pure: no <windows.h>.
//
// The rules, as the platform's reader shows them:
// - CR, LF and CR LF each end a line; spaces, tabs, vertical tabs and form
//   feeds around names and values are dropped.
// - "[name]" (up to the last "]" of the line) starts a section; a "[" line
//   without "]" is an ordinary line. Lines before the first header belong to
//   a section with an empty name.
// - "key=value" splits at the first "="; a line without "=" is a key with no
//   value, which reads as missing.
// - Section and key names match without regard to ASCII letter case; the
//   first section of a name is the only one searched, and in it the first
//   line of a key wins.
// - A value between a pair of matching quotes (" or ') loses them; then at
//   most kSettingsValueSize - 1 bytes of it are seen.
// - A file that starts with a UTF-8 or UTF-16 byte-order mark is read in
//   that encoding and its texts given in Windows-1252, "?" for a character
//   that has no byte there; any other file is taken byte for byte.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

constexpr int kSettingsValueSize = 1024;  // at most 1023 bytes of a value are seen

// A value as the reader gives it, and whether that is all of it.
struct SettingsText {
    std::string text;
    bool whole = true;  // false: cut to kSettingsValueSize - 1 bytes
};

// A section a loader reads as numbered: its number, where it stands in the
// file, and whether its name is the one a save writes ("account 3", not
// "account 03" nor "Account3").
struct NumberedSection {
    int number = 0;
    std::size_t index = 0;
    bool canonical = true;
};

class SettingsDocument {
public:
    SettingsDocument() = default;
    explicit SettingsDocument(std::string_view bytes);

    // The value of `key` in `section`, or nothing when either is missing or
    // the key has no "=".
    std::optional<SettingsText> find(std::string_view section, std::string_view key) const;

    // The numbers n (0 or more, in decimal without leading zeros) of the
    // sections named `prefix` n, "account 7" for "account ", ascending, each
    // once, whatever gaps lie between them.
    std::vector<int> numbered_sections(std::string_view prefix) const;

    // Every section named `word`, blanks or none, then a number of decimal
    // digits ("account 7", "Account07", "account  7"), ordered by number and,
    // for one number, in file order: a hand-edited file loses none of them.
    std::vector<NumberedSection> numbered(std::string_view word) const;

    // Like find, in the section at `index` (one of numbered()).
    std::optional<SettingsText> find_in(std::size_t index, std::string_view key) const;

    // Whether a save that writes only what was looked up would give the file
    // back as it stands (but for order, blanks and letter case): every
    // section was looked in or taken as numbered, and every line of one was
    // read. False for keys before the first header, comments, lines without
    // "=", unknown keys, a second key or section of one name, and sections no
    // loader reads.
    bool everything_used() const;

    // Whether every byte was taken as it stands (false after a byte-order
    // mark when a character had no Windows-1252 byte, or its encoding was
    // broken).
    bool converted_exactly() const { return convertedExactly_; }

    // The text the names and values were read from (after any conversion).
    const std::string& text() const { return text_; }

private:
    // Places in text_, so that a copy or a move keeps them right.
    struct Span {
        std::size_t at = 0;
        std::size_t size = 0;
    };
    // `used`: a loader looked it up. Marked by lookups that are otherwise
    // const, hence mutable.
    struct Entry {
        Span key;
        std::optional<Span> value;
        mutable bool used = false;
    };
    struct Section {
        Span name;
        std::vector<Entry> entries;
        mutable bool used = false;
    };
    std::optional<SettingsText> find_entry(const Section& section, std::string_view key) const;
    void parse();
    void add_line(std::size_t at, std::size_t length);
    Span span_of(std::string_view part) const;
    std::string_view view(Span span) const;

    std::string text_;
    bool convertedExactly_ = true;
    std::vector<Section> sections_;
    std::unordered_map<std::string, std::size_t> firstSection_;  // lower-case name -> index
};

// A loader's reading of one file: its values through the sentinels of the
// settings store, and whether everything in the file can be written back as
// it stands. A loader notes what it could not hold or decode exactly; what
// it never looked up is found by the document; the store keeps such a file
// aside before a save.
class SettingsReading {
public:
    SettingsReading() = default;
    SettingsReading(std::string_view bytes, bool complete);

    // The value, or nothing when it is missing or equals `sentinel` exactly.
    // A value that had to be cut is given cut, and noted.
    std::optional<std::string> text(std::string_view section, std::string_view key, std::string_view sentinel);

    // The value converted like atoi; one that does not read back as the same
    // decimal text (empty, "x1", "007") is noted, since a save rewrites it.
    std::optional<int> number(std::string_view section, std::string_view key, std::string_view sentinel);

    std::vector<int> numbered_sections(std::string_view prefix) const { return document_.numbered_sections(prefix); }

    // The sections a loader reads as numbered (SettingsDocument::numbered);
    // a name a save would write otherwise is noted.
    std::vector<NumberedSection> numbered(std::string_view word);
    std::optional<std::string> text_in(const NumberedSection& section, std::string_view key, std::string_view sentinel);
    std::optional<int> number_in(const NumberedSection& section, std::string_view key, std::string_view sentinel);

    // What the loader could not hold or decode exactly.
    void note_inexact() { exact_ = false; }

    // Whether the file is text a reader can make sense of
    // (settings_text_is_readable of its converted text).
    bool readable() const;
    // Whether everything read was held exactly (and the file read whole),
    // and nothing in it was left unread (SettingsDocument::everything_used).
    bool exact() const { return exact_ && document_.everything_used(); }

    // The file's bytes as they were read, for a copy kept aside.
    const std::string& bytes() const { return bytes_; }

private:
    std::optional<std::string> taken(std::optional<SettingsText> value, std::string_view sentinel);
    std::optional<int> as_number(std::optional<std::string> value);

    std::string bytes_;
    SettingsDocument document_;
    bool exact_ = true;
};
