// Reading an IMAP server: the bytes of one response assembled (its lines
// through the frame's line assembler, its literals by their announced count),
// then the response taken apart into tag, status, response code, text and
// data values. Pure, so that every server line can be judged without a socket.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/engine/line_assembler.h"

// What a line keeps is the line assembler's buffer; the rest of a longer
// line is counted and passes unkept, up to this many bytes in all. Only a
// SEARCH result is read past what is kept: its numbers are counted as they
// pass, so a mailbox with thousands of unseen messages is still counted.
constexpr std::uint32_t kMaxImapLineBytes = 1u << 24;
// A literal's bytes are kept up to this many; a larger one is counted and
// passes unkept, up to kMaxImapLineBytes. No answer we ask for holds more
// than a mailbox name in a literal.
constexpr std::uint32_t kMaxImapLiteralKept = 1024;
// Lines of one response (one more than its literals).
constexpr int kMaxImapResponseLines = 16;
// Parenthesised lists nest at most this deep.
constexpr int kMaxImapListDepth = 8;

// Takes the bytes of one response as they arrive. A line that ends in a
// literal's announcement ({n} or {n+}) is followed by exactly n bytes, which
// are read by count whatever they hold, and then the response goes on with
// the next line.
class ImapAssembler {
public:
    enum class Fed {
        Pending,   // all bytes taken, the response goes on
        Whole,     // a whole response is held; the bytes after it are left
        PastBound  // a line, a literal or the number of lines broke its bound
    };

    // Takes bytes from the front of `arrived` up to the end of one response.
    // After Whole, the next call starts a new response.
    Fed take(std::string_view& arrived);

    // The bytes still to come of the literal being read; 0 while in a line.
    // The caller may receive exactly this many before the line goes on.
    std::uint32_t literal_wanted() const { return literalLeft_; }

    // The response's lines without their line ends; lines()[i] is followed by
    // literals()[i] for every i < literals().size().
    const std::vector<std::string>& lines() const { return lines_; }
    const std::vector<std::string>& literals() const { return literals_; }
    // Whether a line or literal passed what is kept of it.
    bool cut() const { return cut_; }
    // The numbers of a "* SEARCH" line, counted as they passed.
    std::uint32_t search_count() const { return searchCount_; }

    void clear();

private:
    void start_line();
    void watch_search(char c);
    Fed end_line();

    LineAssembler line_;
    std::vector<std::string> lines_;
    std::vector<std::string> literals_;
    bool whole_ = false;
    bool cut_ = false;
    std::uint32_t lineBytes_ = 0;
    std::uint32_t literalLeft_ = 0;
    // The last bytes of the line, kept even when the line is cut, where a
    // literal's announcement stands.
    std::string tail_;
    // The SEARCH tally: the line's first bytes, and the numbers seen after them.
    std::uint32_t searchCount_ = 0;
    bool searchLine_ = false;
    bool inNumber_ = false;
};

// The announced length of the literal that ends `line` ("{12}" or "{12+}"),
// or none. A length past kMaxImapLineBytes is none too: the caller refuses it.
std::optional<std::uint32_t> literal_announced(std::string_view line);

// One value of a response's data.
struct ImapValue {
    enum class Type { Atom, Number, String, Nil, List };
    Type type = Type::Atom;
    std::string text;          // an atom as sent, a string's contents
    std::uint64_t number = 0;  // a Number's value
    std::vector<ImapValue> items;
};

enum class ImapKind {
    Tagged,        // "v1 OK ..."
    Untagged,      // "* ..."
    Continuation,  // "+ ..."
    Malformed      // not an IMAP response
};

enum class ImapStatus { None, Ok, No, Bad, Bye, Preauth };

struct ImapResponse {
    ImapKind kind = ImapKind::Malformed;
    std::string tag;
    ImapStatus status = ImapStatus::None;
    // The response code in brackets: its name upper-cased, and its values.
    std::string code;
    std::vector<ImapValue> codeValues;
    // What follows the status and code, or a continuation's text.
    std::string text;
    // "* 23 EXISTS": the number and the name; "* STATUS ...": the name only.
    std::optional<std::uint32_t> number;
    std::string name;  // upper-cased
    std::vector<ImapValue> data;
    bool dataWhole = false;  // the data was read to its end without fault
    std::uint32_t searchCount = 0;
};

// Takes apart the response the assembler holds.
ImapResponse parse_imap_response(const ImapAssembler& assembled);

// The value named `key` in a list of key-value pairs such as STATUS's
// "(MESSAGES 3 UNSEEN 1)" or ESEARCH's "COUNT 3"; none when absent or not a number.
std::optional<std::uint32_t> imap_number_after(const std::vector<ImapValue>& values, std::string_view key);

// Whether `name` (upper-cased) is among the atoms of a capability list.
bool imap_has_capability(const std::vector<ImapValue>& capabilities, std::string_view name);
