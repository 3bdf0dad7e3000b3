/*
 * Turns the bytes of an IMAP connection into responses in two stages. ImapAssembler::take collects
 * one response as kept lines and the literals between them, under limits on what it accepts and
 * what it keeps. Once it reports Whole, parse_imap_response walks that with a Cursor, sorts the
 * response into continuation, untagged or tagged, and reads its status, code or data. SEARCH hits
 * are counted while the bytes pass, so the count does not depend on how much of the line was kept.
 * A whole response has to be parsed before the next take, which clears it.
 */
#include "pop3/protocol/imap_response.h"

#include <algorithm>
#include <limits>

#include "frame/text/ascii.h"

namespace {

constexpr std::size_t kTailKept = 24;  // room for "{16777216+}" and then some
constexpr std::string_view kSearchHead = "* SEARCH";

std::string upper_text(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = ascii_upper(c);
    return result;
}

// The length of a literal announced at the end of `line`, however large.
std::optional<std::uint64_t> announced_length(std::string_view line) {
    // The shortest marker is "{0}". Three characters also guarantee that one is left after "}" and
    // "+" are removed.
    if (line.size() < 3 || line.back() != '}') return std::nullopt;
    line.remove_suffix(1);
    if (line.back() == '+') line.remove_suffix(1);
    std::size_t digits = 0;
    while (digits < line.size() && is_ascii_digit(line[line.size() - 1 - digits])) ++digits;
    // The size test has to come before the index: if the digits fill the whole text, size - 1 -
    // digits would wrap around.
    if (digits == 0 || digits == line.size() || line[line.size() - 1 - digits] != '{') return std::nullopt;
    std::uint64_t value = 0;
    for (char c : line.substr(line.size() - digits)) {
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > std::numeric_limits<std::uint32_t>::max()) return value;  // past any bound already
    }
    return value;
}

// "{12}" or "{12+}" and nothing else.
bool is_literal_marker(std::string_view text) {
    if (text.size() < 3 || text.front() != '{' || text.back() != '}') return false;
    // "{+}" passes the first test and is left empty here once the "+" goes, which the last line
    // refuses.
    text = text.substr(1, text.size() - 2);
    if (text.back() == '+') text.remove_suffix(1);
    return !text.empty() && std::all_of(text.begin(), text.end(), is_ascii_digit);
}

// Takes off one LF and then one CR, in that order, so "\r\n", a lone "\n" and a lone "\r" are all
// removed.
std::string_view without_line_end(std::string_view line) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// Walks the assembled lines and literals as one stream of tokens.
class Cursor {
public:
    // Holds a pointer only, so the assembler must outlive the cursor and stay unchanged while
    // views from atom() or rest_of_line() are in use. A copy is cheap and serves for reading
    // ahead.
    explicit Cursor(const ImapAssembler& a) : a_(&a) {}

    bool at_line_end() const { return pos_ >= line().size(); }
    bool at_end() const { return at_line_end() && line_ + 1 >= a_->lines().size(); }
    char peek() const { return at_line_end() ? '\0' : line()[pos_]; }
    bool eat(char c) {
        // peek() gives '\0' at the line's end as well as for a real NUL byte; the second test
        // keeps eat('\0') from stepping past the end.
        if (peek() != c || at_line_end()) return false;
        ++pos_;
        return true;
    }
    std::string_view rest_of_line() const { return line().substr(std::min(pos_, line().size())); }
    void skip_line_rest() { pos_ = line().size(); }

    // An atom: the bytes up to a space, a bracket of a list, a quote, a
    // brace or a control byte; inside a response code also up to its "]".
    std::string_view atom(bool inCode) {
        // May return an empty view, which callers treat as a fault. A backslash and bytes from
        // 0x80 up belong to the atom.
        const std::size_t start = pos_;
        while (!at_line_end()) {
            const char c = line()[pos_];
            const auto byte = static_cast<unsigned char>(c);
            if (c == ' ' || c == '(' || c == ')' || c == '"' || c == '{' || byte < 0x20 || byte == 0x7F) break;
            if (inCode && c == ']') break;
            ++pos_;
        }
        return line().substr(start, pos_ - start);
    }

    bool quoted(std::string& out) {
        if (!eat('"')) return false;
        while (!at_line_end()) {
            char c = line()[pos_++];
            if (c == '"') return true;
            if (c == '\\') {
                if (at_line_end()) return false;
                c = line()[pos_++];
                if (c != '"' && c != '\\') return false;
            }
            out += c;
        }
        return false;  // the quote never closed
    }

    // A literal stands at the end of its line and its bytes follow it.
    bool literal(std::string& out) {
        if (peek() != '{') return false;
        // Literal n follows line n, so one index serves both. With lines "* STATUS {5}" and "
        // (UNSEEN 3)" and the literal "INBOX", the cursor goes on at the space before "(UNSEEN".
        // The last line has no literal after it, hence the size test.
        if (!is_literal_marker(rest_of_line()) || line_ >= a_->literals().size()) return false;
        out = a_->literals()[line_];
        ++line_;
        pos_ = 0;
        return true;
    }

private:
    std::string_view line() const { return line_ < a_->lines().size() ? a_->lines()[line_] : std::string_view{}; }

    const ImapAssembler* a_;
    std::size_t line_ = 0;
    std::size_t pos_ = 0;
};

// Declared ahead because lists and values read each other.
bool read_value(Cursor& cursor, ImapValue& value, bool inCode, int depth);

bool read_list(Cursor& cursor, ImapValue& list, bool inCode, int depth) {
    // The depth bound keeps a server's nested parentheses from exhausting the stack; a value
    // outside any list starts at depth 0.
    if (depth >= kMaxImapListDepth || !cursor.eat('(')) return false;
    list.type = ImapValue::Type::List;
    if (cursor.eat(')')) return true;
    for (;;) {
        ImapValue item;
        if (!read_value(cursor, item, inCode, depth + 1)) return false;
        list.items.push_back(std::move(item));
        if (cursor.eat(')')) return true;
        // Exactly one space parts two items: in "(a  b)" the second space leaves an empty atom,
        // and the list fails.
        if (!cursor.eat(' ')) return false;
    }
}

bool read_value(Cursor& cursor, ImapValue& value, bool inCode, int depth) {
    const char c = cursor.peek();
    if (c == '(') return read_list(cursor, value, inCode, depth);
    if (c == '"' || c == '{') {
        value.type = ImapValue::Type::String;
        return c == '"' ? cursor.quoted(value.text) : cursor.literal(value.text);
    }
    const std::string_view atom = cursor.atom(inCode);
    if (atom.empty()) return false;
    value.text = std::string(atom);
    // Only a bare NIL is Nil; a quoted "NIL" has already returned as a String.
    if (ascii_iequals(atom, "NIL")) {
        value.type = ImapValue::Type::Nil;
    } else if (atom.size() <= 19 && std::all_of(atom.begin(), atom.end(), is_ascii_digit)) {
        // Nineteen digits stay below 10^19 and so fit in 64 bits; a longer run of digits is kept
        // as text only. The text is kept for numbers too.
        value.type = ImapValue::Type::Number;
        for (char d : atom) value.number = value.number * 10 + static_cast<std::uint64_t>(d - '0');
    }
    return true;
}

// Values separated by single spaces up to `end` (the end of the response,
// or a response code's "]"). False at a fault.
bool read_values(Cursor& cursor, std::vector<ImapValue>& values, bool inCode) {
    // The closing "]" is only looked at, and left for the caller to eat. On a fault the values
    // read before it stay in `values`.
    auto finished = [&] { return inCode ? cursor.peek() == ']' : cursor.at_end(); };
    if (finished()) return true;
    for (;;) {
        ImapValue value;
        if (!read_value(cursor, value, inCode, 0)) return false;
        values.push_back(std::move(value));
        if (finished()) return true;
        if (!cursor.eat(' ')) return false;
    }
}

std::optional<ImapStatus> status_named(std::string_view word) {
    if (ascii_iequals(word, "OK")) return ImapStatus::Ok;
    if (ascii_iequals(word, "NO")) return ImapStatus::No;
    if (ascii_iequals(word, "BAD")) return ImapStatus::Bad;
    if (ascii_iequals(word, "BYE")) return ImapStatus::Bye;
    if (ascii_iequals(word, "PREAUTH")) return ImapStatus::Preauth;
    return std::nullopt;
}

// What follows a status word: an optional code in brackets, then text. A
// code that does not close is taken as text, the way it reads to a person.
void read_status_text(Cursor& cursor, ImapResponse& response) {
    if (!cursor.eat(' ')) return;
    if (cursor.peek() == '[') {
        // Tried on a copy, so that a code that does not close leaves the cursor at "[" and the
        // whole of it becomes text. "[CAPABILITY IMAP4rev1 IDLE] ready" gives the code CAPABILITY,
        // two values and the text "ready".
        Cursor atCode = cursor;
        atCode.eat('[');
        const std::string_view name = atCode.atom(true);
        std::vector<ImapValue> values;
        const bool readable =
            !name.empty() && (atCode.peek() == ']' || (atCode.eat(' ') && read_values(atCode, values, true)));
        if (readable && atCode.eat(']')) {
            response.code = upper_text(name);
            response.codeValues = std::move(values);
            atCode.eat(' ');
            cursor = atCode;
        }
    }
    response.text = std::string(cursor.rest_of_line());
}

void read_untagged(Cursor& cursor, ImapResponse& response, const ImapAssembler& assembled) {
    std::string_view word = cursor.atom(false);
    // Status words are tried first; such a response gets a status and text, and its name is not
    // set.
    if (const std::optional<ImapStatus> status = status_named(word)) {
        response.status = *status;
        read_status_text(cursor, response);
        return;
    }
    if (!word.empty() && std::all_of(word.begin(), word.end(), is_ascii_digit)) {
        std::uint64_t n = 0;
        // Capped at 2^33, above the 32-bit limit: a number of any length stays too large and is
        // refused below instead of wrapping into a valid one. "* 12 EXISTS" gives the number 12
        // and the name EXISTS.
        for (char d : word) n = std::min<std::uint64_t>(n * 10 + static_cast<std::uint64_t>(d - '0'), 1ull << 33);
        if (n > std::numeric_limits<std::uint32_t>::max() || !cursor.eat(' ')) {
            response.kind = ImapKind::Malformed;
            return;
        }
        response.number = static_cast<std::uint32_t>(n);
        word = cursor.atom(false);
    }
    if (word.empty()) {
        response.kind = ImapKind::Malformed;
        return;
    }
    response.name = upper_text(word);
    if (response.name == "SEARCH") {
        // Counted as it passed: a long result is cut in what is kept.
        response.searchCount = assembled.search_count();
        cursor.skip_line_rest();
        response.dataWhole = !assembled.cut();
        return;
    }
    // A fault in the data does not make the response Malformed: what was read before it stays in
    // `data`, and dataWhole turns false.
    const bool read = cursor.at_end() || (cursor.eat(' ') && read_values(cursor, response.data, false));
    response.dataWhole = read && cursor.at_end() && !assembled.cut();
}

}  // namespace

std::optional<std::uint32_t> literal_announced(std::string_view line) {
    const std::optional<std::uint64_t> length = announced_length(line);
    // No literal and one past the bound look the same to the caller; end_line asks
    // announced_length itself because it must tell them apart.
    if (!length || *length > kMaxImapLineBytes) return std::nullopt;
    return static_cast<std::uint32_t>(*length);
}

void ImapAssembler::clear() {
    lines_.clear();
    literals_.clear();
    whole_ = false;
    cut_ = false;
    literalLeft_ = 0;
    searchCount_ = 0;
    start_line();
}

// Resets what belongs to one line only. The lines, literals and search count gathered so far stay,
// as this also runs between a literal's announcement and its bytes.
void ImapAssembler::start_line() {
    line_.clear();
    lineBytes_ = 0;
    tail_.clear();
    searchLine_ = false;
    inNumber_ = false;
}

void ImapAssembler::watch_search(char c) {
    if (!lines_.empty()) return;  // a SEARCH result is one line
    // lineBytes_ already includes `c`, and the line has been fed it, so at the eighth byte the
    // whole head can be compared.
    if (lineBytes_ == kSearchHead.size()) {
        searchLine_ = ascii_iequals(std::string_view(line_.line, kSearchHead.size()), kSearchHead);
        return;
    }
    if (!searchLine_ || lineBytes_ < kSearchHead.size()) return;
    if (lineBytes_ == kSearchHead.size() + 1) {
        searchLine_ = c == ' ';  // "* SEARCHING" is some other response
        return;
    }
    const bool digit = is_ascii_digit(c);
    // Counts where a number begins, not each digit: "* SEARCH 2 84 882" counts at 2, at the first
    // 8 of 84 and at the first 8 of 882, which makes 3. At the 32-bit maximum the count stops.
    if (digit && !inNumber_ && searchCount_ < std::numeric_limits<std::uint32_t>::max()) ++searchCount_;
    inNumber_ = digit;
}

ImapAssembler::Fed ImapAssembler::end_line() {
    if (line_.cut) cut_ = true;
    lines_.emplace_back(without_line_end(std::string_view(line_.line, static_cast<std::size_t>(line_.length))));
    // Read from the tail, not the kept line: a line that was cut may have lost its marker, and the
    // literal's bytes would then be taken for lines.
    const std::optional<std::uint64_t> announced = announced_length(without_line_end(tail_));
    if (!announced) {
        whole_ = true;
        return Fed::Whole;
    }
    // A literal is always followed by another line, so one announced on the last line allowed is
    // refused already here.
    if (*announced > kMaxImapLineBytes || lines_.size() >= static_cast<std::size_t>(kMaxImapResponseLines))
        return Fed::PastBound;
    literals_.emplace_back();
    start_line();
    literalLeft_ = static_cast<std::uint32_t>(*announced);
    return Fed::Pending;
}

ImapAssembler::Fed ImapAssembler::take(std::string_view& arrived) {
    // Clears even when nothing has arrived. Whole leaves the bytes of the next response in
    // `arrived` for another call; PastBound resets nothing, so only clear() makes a fresh start.
    if (whole_) clear();
    while (!arrived.empty()) {
        if (literalLeft_ > 0) {
            const std::size_t n = std::min<std::size_t>(literalLeft_, arrived.size());
            std::string& literal = literals_.back();
            // The literal never grows past kMaxImapLiteralKept, so the subtraction cannot wrap.
            // Bytes beyond it are dropped but still counted off literalLeft_, or the next line
            // would start in the wrong place.
            const std::size_t keep = std::min<std::size_t>(n, kMaxImapLiteralKept - literal.size());
            literal.append(arrived.data(), keep);
            if (keep < n) cut_ = true;
            arrived.remove_prefix(n);
            literalLeft_ -= static_cast<std::uint32_t>(n);
            continue;
        }
        const char c = arrived.front();
        arrived.remove_prefix(1);
        // Counts every byte of the line, kept or not, so a line that never ends is stopped here.
        if (++lineBytes_ > kMaxImapLineBytes) return Fed::PastBound;
        if (c != '\n') {
            if (tail_.size() == kTailKept) tail_.erase(0, 1);
            tail_ += c;
        }
        if (line_.feed(c)) {
            const Fed fed = end_line();
            if (fed != Fed::Pending) return fed;
            continue;
        }
        watch_search(c);
    }
    return Fed::Pending;
}

ImapResponse parse_imap_response(const ImapAssembler& assembled) {
    ImapResponse response;
    if (assembled.lines().empty()) return response;
    Cursor cursor(assembled);
    // The space after "+" is optional: a POP3 greeting "+OK ready" becomes a continuation with the
    // text "OK ready", by which the dialogue recognises it.
    if (cursor.eat('+')) {
        response.kind = ImapKind::Continuation;
        cursor.eat(' ');
        response.text = std::string(cursor.rest_of_line());
        return response;
    }
    if (cursor.eat('*')) {
        if (!cursor.eat(' ')) return response;
        response.kind = ImapKind::Untagged;
        read_untagged(cursor, response, assembled);
        return response;
    }
    const std::string_view tag = cursor.atom(false);
    if (tag.empty() || tag.find_first_of("+]%*\\") != std::string_view::npos || !cursor.eat(' ')) return response;
    const std::optional<ImapStatus> status = status_named(cursor.atom(false));
    // BYE and PREAUTH are valid only untagged; after a tag the response is returned with its kind
    // unset.
    if (!status || *status == ImapStatus::Bye || *status == ImapStatus::Preauth) return response;
    response.kind = ImapKind::Tagged;
    response.tag = std::string(tag);
    response.status = *status;
    read_status_text(cursor, response);
    return response;
}

std::optional<std::uint32_t> imap_number_after(const std::vector<ImapValue>& values, std::string_view key) {
    // Tries every position instead of stepping in pairs, so "(TAG "A1") UID COUNT 5" finds COUNT
    // although a list and a lone word precede it. The first match decides, even if no number
    // follows it. Numbers too large for 32 bits become the maximum.
    for (std::size_t i = 0; i + 1 < values.size(); ++i) {
        if (values[i].type != ImapValue::Type::Atom || !ascii_iequals(values[i].text, key)) continue;
        const ImapValue& next = values[i + 1];
        if (next.type != ImapValue::Type::Number) return std::nullopt;
        return static_cast<std::uint32_t>(
            std::min<std::uint64_t>(next.number, std::numeric_limits<std::uint32_t>::max()));
    }
    return std::nullopt;
}

bool imap_has_capability(const std::vector<ImapValue>& capabilities, std::string_view name) {
    // Compares whole atoms: "AUTH=PLAIN" is a single atom, since "=" does not end one, and a
    // quoted string never matches.
    return std::any_of(capabilities.begin(), capabilities.end(), [name](const ImapValue& value) {
        return value.type == ImapValue::Type::Atom && ascii_iequals(value.text, name);
    });
}
