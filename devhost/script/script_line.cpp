/*
 * Turns a script line into the words an action receives, in one left-to-right pass over its bytes
 * that drops the quotes and resolves escapes. The runner converts the line to UTF-8 first and
 * re-encodes the words only after splitting, so the offsets in starts refer to the UTF-8 line. No
 * state is kept between calls.
 */
#include "script/script_line.h"

#include "frame/text/ascii.h"
#include "transcript/code_page.h"

namespace {}  // namespace

bool split_script_line(const std::string& line, std::vector<std::string>& words, std::string& error) {
    std::vector<std::size_t> starts;
    return split_script_line(line, words, starts, error);
}

bool split_script_line(const std::string& line, std::vector<std::string>& words, std::vector<std::size_t>& starts,
                       std::string& error) {
    words.clear();
    starts.clear();
    std::size_t i = 0;
    while (i < line.size() && is_blank_or_line_end(line[i])) ++i;
    // A later # is ordinary text, so a #b gives two words.
    if (i == line.size() || line[i] == '#') return true;

    while (i < line.size()) {
        if (is_blank_or_line_end(line[i])) {
            ++i;
            continue;
        }
        // A word runs to the next blank outside quotes; quoted parts may
        // stand anywhere in it (dialog:"Some caption"). Single quotes keep
        // everything as written, double quotes know \" and \\.
        std::string word;
        // Points at the opening quote if there is one; "" still yields an empty word, keeping both
        // lists paired.
        starts.push_back(i);
        while (i < line.size() && !is_blank_or_line_end(line[i])) {
            const char quote = line[i];
            if (quote != '"' && quote != '\'') {
                word += line[i++];
                continue;
            }
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char c = line[i++];
                if (c == quote) {
                    closed = true;
                    break;
                }
                // Other backslashes stay: "C:\dir" keeps its one, "a\"b" becomes a"b.
                if (quote == '"' && c == '\\' && i < line.size() && (line[i] == '"' || line[i] == '\\')) c = line[i++];
                word += c;
            }
            if (!closed) {
                error = "unclosed quote";
                // Words already split off are dropped too, so a failure leaves no partial command.
                words.clear();
                starts.clear();
                return false;
            }
        }
        words.push_back(std::move(word));
    }
    return true;
}

std::string script_line_as_utf8(const std::string& line) { return is_utf8(line) ? line : cp1252_to_utf8(line); }

void script_words_for_action(std::vector<std::string>& words) {
    for (std::size_t i = 0; i < words.size(); ++i) {
        // Only position 1 is exempt; the optional timeout after it is converted.
        if (i == 1 && words[0] == "wait-for") continue;
        words[i] = utf8_to_cp1252(words[i]);
    }
}
