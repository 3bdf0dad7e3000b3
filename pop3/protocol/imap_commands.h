// The commands an IMAP check writes, each ending in CR LF. A command whose
// argument must travel as a synchronizing literal comes in parts: each part
// after the first is sent only once the server has answered the one before
// with its continuation ("+").
#pragma once

#include <string>
#include <string_view>
#include <vector>

// How the server lets a literal go without waiting for its continuation.
enum class LiteralsWithoutWait {
    None,   // every literal waits for "+"
    Small,  // LITERAL- (and IMAP4rev2): up to 4096 bytes go at once
    Any     // LITERAL+
};

struct ImapCommand {
    std::string tag;
    std::vector<std::string> parts;  // parts[0] goes at once; each next one after a "+"
};

// The tag of the n-th command of a connection: "v1", "v2", ...
std::string imap_tag(int n);

// A text as an IMAP string argument, closed by `then` (the rest of the
// command up to its line end): a quoted string where the text allows it
// (7-bit, neither CR, LF nor NUL), else a literal. Appends to `command`,
// starting new parts where a literal waits for the server.
void append_imap_string(ImapCommand& command, std::string_view text, LiteralsWithoutWait literals);

// "LOGIN user password", each as append_imap_string writes it.
ImapCommand imap_login(const std::string& tag, std::string_view user, std::string_view password,
                       LiteralsWithoutWait literals);

// "AUTHENTICATE PLAIN" with the base64 of NUL user NUL password: in the
// command itself where the server offers SASL-IR, else as a second part
// after the server's empty challenge.
ImapCommand imap_authenticate_plain(const std::string& tag, std::string_view user, std::string_view password,
                                    bool initialResponse);

// "AUTHENTICATE MECHANISM" with its first response, already base64
// (wiped here once copied): in the command where the server offers SASL-IR,
// else as a second part after the server's empty challenge.
ImapCommand imap_authenticate(const std::string& tag, std::string_view mechanism, std::string encoded,
                              bool initialResponse);

// Commands without arguments of the account's: one part each.
ImapCommand imap_simple(const std::string& tag, std::string_view words);
inline constexpr std::string_view kImapCapability = "CAPABILITY";
inline constexpr std::string_view kImapStatusInbox = "STATUS \"INBOX\" (MESSAGES UNSEEN)";
inline constexpr std::string_view kImapExamineInbox = "EXAMINE INBOX";
inline constexpr std::string_view kImapIdle = "IDLE";
inline constexpr std::string_view kImapSearchUnseen = "SEARCH UNSEEN";
inline constexpr std::string_view kImapSearchCountUnseen = "SEARCH RETURN (COUNT) UNSEEN";
inline constexpr std::string_view kImapLogout = "LOGOUT";
inline constexpr std::string_view kImapStartTls = "STARTTLS";
// Ends an IDLE; it carries no tag.
inline constexpr std::string_view kImapDone = "DONE\r\n";

// A password's copies are wiped once sent.
void wipe_text(std::string& text);
void wipe_command(ImapCommand& command);
