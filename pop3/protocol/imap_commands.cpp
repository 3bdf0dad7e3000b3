#include "pop3/protocol/imap_commands.h"

#include <algorithm>
#include <cstdint>

#include "frame/text/base64.h"

namespace {

constexpr std::size_t kSmallLiteral = 4096;

// Quoted strings carry 7-bit text only and no line end or NUL.
bool quotable(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte != 0 && byte != '\r' && byte != '\n' && byte < 0x80;
    });
}

// Written straight into the command, so that no copy of a password is left
// behind in a freed temporary.
void append_quoted(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
}

// Room for the text, quoted or as a literal, and the command's end: growing
// would leave the old buffer's copy unwiped.
void make_room(std::string& part, std::size_t textSize) { part.reserve(part.size() + 2 * textSize + 64); }

bool waits_for_server(std::size_t length, LiteralsWithoutWait literals) {
    switch (literals) {
    case LiteralsWithoutWait::Any: return false;
    case LiteralsWithoutWait::Small: return length > kSmallLiteral;
    case LiteralsWithoutWait::None: return true;
    }
    return true;
}

}  // namespace

// Built with append, as below: "literal" + std::string&& makes GCC 12 warn of
// an overlapping copy that cannot happen (-Wrestrict).
std::string imap_tag(int n) { return std::string("v").append(std::to_string(n)); }

void append_imap_string(ImapCommand& command, std::string_view text, LiteralsWithoutWait literals) {
    if (command.parts.empty()) command.parts.emplace_back();
    make_room(command.parts.back(), text.size());
    if (quotable(text)) {
        append_quoted(command.parts.back(), text);
        return;
    }
    const bool waits = waits_for_server(text.size(), literals);
    command.parts.back().append("{").append(std::to_string(text.size())).append(waits ? "}" : "+}").append("\r\n");
    if (waits) command.parts.emplace_back();
    make_room(command.parts.back(), text.size());
    command.parts.back() += text;
}

ImapCommand imap_login(const std::string& tag, std::string_view user, std::string_view password,
                       LiteralsWithoutWait literals) {
    ImapCommand command{tag, {tag + " LOGIN "}};
    append_imap_string(command, user, literals);
    command.parts.back() += ' ';
    append_imap_string(command, password, literals);
    command.parts.back() += "\r\n";
    return command;
}

ImapCommand imap_authenticate_plain(const std::string& tag, std::string_view user, std::string_view password,
                                    bool initialResponse) {
    std::string credentials;
    credentials.reserve(user.size() + password.size() + 2);
    credentials += '\0';
    credentials += user;
    credentials += '\0';
    credentials += password;
    std::string encoded = base64_encode(credentials);
    wipe_text(credentials);
    return imap_authenticate(tag, "PLAIN", std::move(encoded), initialResponse);
}

ImapCommand imap_authenticate(const std::string& tag, std::string_view mechanism, std::string encoded,
                              bool initialResponse) {
    ImapCommand command{tag, {tag + " AUTHENTICATE " + std::string(mechanism)}};
    if (initialResponse) {
        command.parts.back() += ' ';
    } else {
        command.parts.back() += "\r\n";
        command.parts.emplace_back();
    }
    make_room(command.parts.back(), encoded.size());
    command.parts.back() += encoded;
    command.parts.back() += "\r\n";
    wipe_text(encoded);
    return command;
}

void wipe_text(std::string& text) {
    volatile char* bytes = text.data();
    for (std::size_t i = 0; i < text.size(); ++i) bytes[i] = '\0';
    text.clear();
}

void wipe_command(ImapCommand& command) {
    for (std::string& part : command.parts) wipe_text(part);
    command.parts.clear();
}

ImapCommand imap_simple(const std::string& tag, std::string_view words) {
    return {tag, {tag + " " + std::string(words) + "\r\n"}};
}
