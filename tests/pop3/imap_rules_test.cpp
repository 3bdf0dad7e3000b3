// The IMAP checker's pure rules: reading responses (lines, literals, codes,
// lists), writing commands, and the dialogue as scripted server lines
// against the exact bytes written back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/text/base64.h"
#include "pop3/accounts/mail_protocol.h"
#include "pop3/protocol/imap_commands.h"
#include "pop3/protocol/imap_dialogue.h"
#include "pop3/protocol/imap_response.h"
#include "pop3/protocol/imap_session.h"
#include "pop3/shown/mail_texts.h"

namespace {

// Feeds `bytes` in pieces of `piece` bytes; the responses completed, parsed.
std::vector<ImapResponse> read_all(std::string_view bytes, std::size_t piece, bool* pastBound = nullptr) {
    // `piece` must be above zero: with 0 the substr is empty, nothing is removed from `bytes`, and
    // the outer loop would not end. The last piece may be shorter, since substr stops at the end
    // of the bytes.
    std::vector<ImapResponse> responses;
    // One assembler serves all the pieces, so a line or literal split between two of them is
    // carried over. With a new one per piece, feeding "* 1 EXISTS" one byte at a time would never
    // give a response.
    ImapAssembler assembler;
    while (!bytes.empty()) {
        std::string_view arrived = bytes.substr(0, piece);
        bytes.remove_prefix(arrived.size());
        // take() moves the front of `arrived` past what it used and stops after one whole
        // response. One piece can therefore hold several responses, and the loop goes on until the
        // piece is used up.
        while (!arrived.empty()) {
            const ImapAssembler::Fed fed = assembler.take(arrived);
            // Past a bound the stream is given up: responses completed before it are still
            // returned, the rest of the bytes are not read. The flag is only ever set here, not
            // cleared, so a caller using it twice resets it in between.
            if (fed == ImapAssembler::Fed::PastBound) {
                if (pastBound) *pastBound = true;
                return responses;
            }
            // Parsed at once, while the assembler still holds this response and before the next
            // take() begins another.
            if (fed == ImapAssembler::Fed::Whole) responses.push_back(parse_imap_response(assembler));
        }
    }
    // A response still incomplete when the bytes run out is not reported. The caller sees only
    // that the count falls short.
    return responses;
}

// Meant for input holding exactly one response. It uses EXPECT because gtest's ASSERT macros work
// only in functions returning void. When nothing was completed a default response is handed back,
// so the checks that follow fail on values and do not read past an empty vector.
ImapResponse read_one(std::string_view bytes) {
    const std::vector<ImapResponse> responses = read_all(bytes, bytes.size());
    EXPECT_EQ(responses.size(), 1u) << bytes;
    return responses.empty() ? ImapResponse{} : responses.front();
}

// A value written back the way a person reads it: lists in brackets,
// strings in quotes, NIL as N.
std::string shown(const std::vector<ImapValue>& values) {
    std::string out;
    for (const ImapValue& v : values) {
        // The space goes between values only, so an empty list of values gives an empty string and
        // an empty list inside gives "()".
        if (!out.empty()) out += ' ';
        switch (v.type) {
        case ImapValue::Type::Atom: out += v.text; break;
        case ImapValue::Type::Number: out += "#" + std::to_string(v.number); break;
        case ImapValue::Type::String: out += "\"" + v.text + "\""; break;
        case ImapValue::Type::Nil: out += "N"; break;
        // Lists hold values of the same type, so the same function writes them at any depth: (a
        // (b)) comes back as "(a (b))".
        case ImapValue::Type::List: out += "(" + shown(v.items) + ")"; break;
        }
    }
    return out;
}

// Each row gives a line and every part expected of it, with an empty string where the part must be
// absent. Status and code are read in any letter case and the code is kept in capitals: "no
// [unavailable]" gives No and UNAVAILABLE. A bracket that is not closed is no code and stays in
// the text. A bare line feed ends a line too. 99999999999, more than 32 bits hold, makes the
// response malformed and is not wrapped to a smaller count.
TEST(ImapResponse, LinesTakenApart) {
    const struct {
        std::string line;
        ImapKind kind;
        std::string tag;
        ImapStatus status;
        std::string code;
        std::string codeValues;
        std::string text;
        std::string name;
        std::string data;
    } cases[] = {
        {"* OK [CAPABILITY IMAP4rev1 IDLE AUTH=PLAIN] Dovecot ready.\r\n", ImapKind::Untagged, "", ImapStatus::Ok,
         "CAPABILITY", "IMAP4rev1 IDLE AUTH=PLAIN", "Dovecot ready.", "", ""},
        {"* PREAUTH hello\r\n", ImapKind::Untagged, "", ImapStatus::Preauth, "", "", "hello", "", ""},
        {"* BYE Too many connections\n", ImapKind::Untagged, "", ImapStatus::Bye, "", "", "Too many connections", "",
         ""},
        {"v3 NO [AUTHENTICATIONFAILED] Authentication failed.\r\n", ImapKind::Tagged, "v3", ImapStatus::No,
         "AUTHENTICATIONFAILED", "", "Authentication failed.", "", ""},
        {"v3 no [unavailable] later\r\n", ImapKind::Tagged, "v3", ImapStatus::No, "UNAVAILABLE", "", "later", "", ""},
        {"v1 OK\r\n", ImapKind::Tagged, "v1", ImapStatus::Ok, "", "", "", "", ""},
        {"v2 BAD [bracket not closed\r\n", ImapKind::Tagged, "v2", ImapStatus::Bad, "", "", "[bracket not closed", "",
         ""},
        {"* OK [PERMANENTFLAGS (\\Answered \\*)] Limited\r\n", ImapKind::Untagged, "", ImapStatus::Ok, "PERMANENTFLAGS",
         "(\\Answered \\*)", "Limited", "", ""},
        {"* STATUS \"INBOX\" (MESSAGES 3 UNSEEN 1)\r\n", ImapKind::Untagged, "", ImapStatus::None, "", "", "", "STATUS",
         "\"INBOX\" (MESSAGES #3 UNSEEN #1)"},
        {"* STATUS \"a \\\"q\\\" \\\\ b\" ()\r\n", ImapKind::Untagged, "", ImapStatus::None, "", "", "", "STATUS",
         "\"a \"q\" \\ b\" ()"},
        {"* 3 FETCH (FLAGS (\\Seen) X (NIL (a (b))))\r\n", ImapKind::Untagged, "", ImapStatus::None, "", "", "",
         "FETCH", "(FLAGS (\\Seen) X (N (a (b))))"},
        {"* ESEARCH (TAG \"v7\") COUNT 12\r\n", ImapKind::Untagged, "", ImapStatus::None, "", "", "", "ESEARCH",
         "(TAG \"v7\") COUNT #12"},
        {"+ idling\r\n", ImapKind::Continuation, "", ImapStatus::None, "", "", "idling", "", ""},
        {"+\r\n", ImapKind::Continuation, "", ImapStatus::None, "", "", "", "", ""},
        // Not IMAP at all.
        {"+OK Dovecot ready.\r\n", ImapKind::Continuation, "", ImapStatus::None, "", "", "OK Dovecot ready.", "", ""},
        {"HTTP/1.1 400 Bad Request\r\n", ImapKind::Malformed, "", ImapStatus::None, "", "", "", "", ""},
        {"v1 BYE no\r\n", ImapKind::Malformed, "", ImapStatus::None, "", "", "", "", ""},
        {"\r\n", ImapKind::Malformed, "", ImapStatus::None, "", "", "", "", ""},
        {"*OK\r\n", ImapKind::Malformed, "", ImapStatus::None, "", "", "", "", ""},
        {"* 99999999999 EXISTS\r\n", ImapKind::Malformed, "", ImapStatus::None, "", "", "", "", ""},
    };
    // The trace names the line at fault, as the checks below are the same for each row.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // "+OK Dovecot ready." comes out as a continuation with the text "OK Dovecot ready.", not
        // as malformed. The dialogue tests rely on a POP3 greeting still being recognisable, so
        // that the user can be told what kind of server answered.
        const ImapResponse r = read_one(c.line);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.tag, c.tag);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.code, c.code);
        // Nested values are compared through shown(), which turns a whole tree into one string. A
        // mismatch then prints both sides in readable form.
        EXPECT_EQ(shown(r.codeValues), c.codeValues);
        EXPECT_EQ(r.text, c.text);
        EXPECT_EQ(r.name, c.name);
        EXPECT_EQ(shown(r.data), c.data);
    }
}

TEST(ImapResponse, MessageNumbersAndDataFaults) {
    // The number ahead of the name is taken out into `number` and is not part of `data`; the name
    // is what follows it.
    const ImapResponse exists = read_one("* 23 EXISTS\r\n");
    EXPECT_EQ(exists.number, 23u);
    EXPECT_EQ(exists.name, "EXISTS");
    EXPECT_TRUE(exists.dataWhole);
    // Faults in data leave the head readable and the data marked.
    for (const char* line : {"* STATUS INBOX (MESSAGES 3\r\n", "* STATUS \"INBOX (x)\r\n", "* LIST  ()\r\n",
                             "* X ((((((((((deep))))))))))\r\n", "* STATUS {3}\r\n"}) {
        // The faults in turn: a list without its closing bracket, a quote without its end, two
        // spaces where one belongs, lists nested too deep, and a literal whose bytes are missing.
        // For contrast, the four levels in the FETCH row of the table above are read in full.
        SCOPED_TRACE(line);
        bool pastBound = false;
        // A piece of 100 bytes is longer than any of these lines, so each arrives in one go and
        // splitting plays no part in the result.
        const std::vector<ImapResponse> r = read_all(line, 100, &pastBound);
        if (r.empty()) continue;  // a literal announced whose bytes never came
        // A fault behind the name does not make the response malformed: kind Untagged stays.
        // Whoever uses the values has to look at dataWhole first, since what was read before the
        // fault may be only part of what the server sent.
        EXPECT_EQ(r[0].kind, ImapKind::Untagged);
        EXPECT_FALSE(r[0].dataWhole);
    }
}

TEST(ImapResponse, LiteralsAreReadByCountWhateverTheyHold) {
    // The literal holds a line feed, a quote and a brace: none of it ends or
    // announces anything. The response goes on after it.
    const std::string bytes =
        "* STATUS {9}\r\nIN\nBO\"{X} (MESSAGES 4 UNSEEN 2)\r\n"
        "* LIST () \"/\" {5+}\r\nINBOX\r\n"
        "* STATUS {0}\r\n (UNSEEN 0)\r\n"
        "v4 OK done\r\n";
    // The same bytes must give the same four responses however the network cuts them. Pieces of
    // one byte put a cut at every possible place: inside "{9}", between the carriage return and
    // the line feed, and within the literal. The sizes 3 and 16 make cuts that fall across these
    // borders with bytes on both sides.
    for (std::size_t piece : {bytes.size(), std::size_t{1}, std::size_t{3}, std::size_t{16}}) {
        SCOPED_TRACE(piece);
        const std::vector<ImapResponse> r = read_all(bytes, piece);
        // ASSERT, because the lines below index up to r[3] and would read past the end if a
        // response were lost.
        ASSERT_EQ(r.size(), 4u);
        // {9} covers I, N, line feed, B, O, quote, {, X and }: nine bytes. The "{X}" at its end
        // sits right before the rest of the line and still announces nothing, because literal
        // bytes are counted and not searched.
        EXPECT_EQ(shown(r[0].data), "\"IN\nBO\"{X}\" (MESSAGES #4 UNSEEN #2)");
        EXPECT_TRUE(r[0].dataWhole);
        // {5+}, the form that waits for no continuation, is read just like {5} when a server sends
        // it.
        EXPECT_EQ(shown(r[1].data), "() \"/\" \"INBOX\"");
        // A literal of zero bytes is an empty string and still a value. Dropping it would move the
        // list to the first place, where code expecting the mailbox name would find it.
        EXPECT_EQ(shown(r[2].data), "\"\" (UNSEEN #0)");
        EXPECT_EQ(r[3].tag, "v4");
    }
}

TEST(ImapResponse, AssemblerAsksForTheLiteralsBytes) {
    ImapAssembler assembler;
    std::string_view arrived = "* STATUS {5}\r\nINB";
    // "INB" is three of the five bytes announced, so two are still wanted. Everything given was
    // used up, which is why `arrived` can simply be pointed at the next bytes.
    EXPECT_EQ(assembler.take(arrived), ImapAssembler::Fed::Pending);
    EXPECT_EQ(assembler.literal_wanted(), 2u);
    arrived = "OX (UNSEEN 7)\r\n* 1 EXISTS\r\n";
    // "OX" completes the literal, but the response is whole only at the end of the line that
    // follows it.
    EXPECT_EQ(assembler.take(arrived), ImapAssembler::Fed::Whole);
    EXPECT_EQ(assembler.literal_wanted(), 0u);
    EXPECT_EQ(arrived, "* 1 EXISTS\r\n");  // the next response is left for the next take
    // data[0] is the mailbox name from the literal and data[1] the list, in which the number is
    // looked up by the word before it. The response is parsed here although bytes of the next one
    // have already arrived, because they were not taken.
    EXPECT_EQ(imap_number_after(parse_imap_response(assembler).data[1].items, "UNSEEN"), 7u);
}

TEST(ImapResponse, BoundsHold) {
    // The line is far longer than what is kept of one. The excess must be dropped without losing
    // the line's end, or the next response would begin in the middle of this one.
    const std::string longLine = "* OK " + std::string(5000, 'x') + "\r\n";
    const ImapResponse cut = read_one(longLine);
    EXPECT_EQ(cut.status, ImapStatus::Ok);  // the head is kept, the rest passes
    EXPECT_LT(cut.text.size(), 1024u);

    // A long SEARCH result is counted whole although only its head is kept.
    std::string search = "* SEARCH";
    // The numbers 1 to 3000 with their spaces make nearly 14,000 bytes.
    for (int i = 1; i <= 3000; ++i) search += " " + std::to_string(i);
    const ImapResponse counted = read_one(search + "\r\n");
    EXPECT_EQ(counted.name, "SEARCH");
    // The count is therefore made as the bytes pass and not from the parsed data. Without ESEARCH
    // the dialogue takes the unread count from this number, so counting only the kept part would
    // report too few messages in a large inbox.
    EXPECT_EQ(counted.searchCount, 3000u);
    // A SEARCH with nothing behind it is a valid answer meaning no messages, not a fault. The name
    // counts in any letter case, as the next line shows.
    EXPECT_EQ(read_one("* SEARCH\r\n").searchCount, 0u);
    EXPECT_EQ(read_one("* search 4 9\r\n").searchCount, 2u);

    bool pastBound = false;
    // 16777217 is 16 * 1024 * 1024 + 1. None of the literal's bytes are fed, so the refusal comes
    // from the announcement alone, before anything that large would have to be received.
    read_all("* STATUS {16777217}\r\n", 64, &pastBound);
    EXPECT_TRUE(pastBound) << "a literal larger than any line";
    // read_all() only sets the flag, so without this reset the next check would pass on the value
    // left by the last one.
    pastBound = false;
    std::string many;
    // Each copy's line ends in an announcement, so the response does not finish there: after the
    // byte "a" the next "* X {1}" continues the same response. With the closing line break this
    // makes kMaxImapResponseLines + 1 lines, one more than the bound's number.
    for (int i = 0; i < kMaxImapResponseLines; ++i) many += "* X {1}\r\na";
    read_all(many + "\r\n", many.size(), &pastBound);
    EXPECT_TRUE(pastBound) << "too many literals in one response";

    // A literal larger than what is kept is cut, and the line after it read.
    const std::vector<ImapResponse> big = read_all("* X {2000}\r\n" + std::string(2000, 'y') + " Z\r\n", 700);
    // The two values are the literal, cut to kMaxImapLiteralKept bytes, and the atom Z. Finding Z
    // shows that the bytes not kept were still counted off: had counting stopped at the cut, the
    // remaining letters would have been read as part of the line. Pieces of 700 bytes spread the
    // literal over several takes.
    ASSERT_EQ(big.size(), 1u);
    ASSERT_EQ(big[0].data.size(), 2u);
    EXPECT_EQ(big[0].data[0].text.size(), kMaxImapLiteralKept);
    EXPECT_FALSE(big[0].dataWhole);
}

TEST(ImapCommands, StringsQuotedOrLiteral) {
    // `parts` is what may be written in one go: the first part is sent at once, each later one
    // only after the server's "+". The number in braces counts bytes, so "j\xF6rg" is {4}. A quote
    // or backslash in a quoted string gets a backslash before it. With Small, a password of 4
    // bytes goes along without waiting and one of 5000 falls back to waiting.
    const struct {
        std::string user, password;
        LiteralsWithoutWait literals;
        std::vector<std::string> parts;
    } cases[] = {
        {"ann", "s3cret", LiteralsWithoutWait::None, {"v2 LOGIN \"ann\" \"s3cret\"\r\n"}},
        {"a\"b", "c\\d e", LiteralsWithoutWait::None, {"v2 LOGIN \"a\\\"b\" \"c\\\\d e\"\r\n"}},
        {"", "", LiteralsWithoutWait::None, {"v2 LOGIN \"\" \"\"\r\n"}},
        // 8-bit text goes as a literal: after the server's "+" ...
        {"j\xF6rg", "p\xE4ss", LiteralsWithoutWait::None, {"v2 LOGIN {4}\r\n", "j\xF6rg {4}\r\n", "p\xE4ss\r\n"}},
        {"ann", "p\xE4ss", LiteralsWithoutWait::None, {"v2 LOGIN \"ann\" {4}\r\n", "p\xE4ss\r\n"}},
        // ... or at once where LITERAL+ or LITERAL- lets it.
        {"j\xF6rg", "p\xE4ss", LiteralsWithoutWait::Any, {"v2 LOGIN {4+}\r\nj\xF6rg {4+}\r\np\xE4ss\r\n"}},
        {"ann", "p\xE4ss", LiteralsWithoutWait::Small, {"v2 LOGIN \"ann\" {4+}\r\np\xE4ss\r\n"}},
        {"ann",
         std::string(5000, '\xE4'),
         LiteralsWithoutWait::Small,
         {"v2 LOGIN \"ann\" {5000}\r\n", std::string(5000, '\xE4') + "\r\n"}},
    };
    for (const auto& c : cases) {
        // The password is cut to 20 bytes for the trace, as one row has 5000 of them.
        SCOPED_TRACE(c.user + " / " + c.password.substr(0, 20));
        // The tag is handed in by the caller; the command builder keeps no count of its own. Whole
        // vectors are compared, so a right text split at the wrong place fails too.
        EXPECT_EQ(imap_login("v2", c.user, c.password, c.literals).parts, c.parts);
    }
}

TEST(ImapCommands, AuthenticatePlain) {
    EXPECT_EQ(base64_encode(""), "");
    // One, two and three bytes cover the three endings base64 has: two padding signs, one, and
    // none.
    EXPECT_EQ(base64_encode("f"), "Zg==");
    EXPECT_EQ(base64_encode("fo"), "Zm8=");
    EXPECT_EQ(base64_encode("foo"), "Zm9v");
    // The length has to be given, since a string built from the bare literal would stop at its
    // first zero byte and be empty. The 11 bytes are a zero, "ann", a zero and "s3cret", the form
    // PLAIN prescribes with its first field left empty.
    EXPECT_EQ(base64_encode(std::string("\0ann\0s3cret", 11)), "AGFubgBzM2NyZXQ=");
    // The last argument says whether the server takes the credentials in the command itself
    // (SASL-IR). If not, they become a second part that waits for the server's empty challenge, as
    // the next check shows.
    EXPECT_EQ(imap_authenticate_plain("v2", "ann", "s3cret", true).parts,
              std::vector<std::string>{"v2 AUTHENTICATE PLAIN AGFubgBzM2NyZXQ=\r\n"});
    EXPECT_EQ(imap_authenticate_plain("v2", "ann", "s3cret", false).parts,
              (std::vector<std::string>{"v2 AUTHENTICATE PLAIN\r\n", "AGFubgBzM2NyZXQ=\r\n"}));
}

// One scripted exchange: each server line and the bytes the dialogue writes
// back to it; then what the outcome of that line said.
struct Exchange {
    // Either exactly one whole response, literals included, or one of the marks "<renew>",
    // "<recount>" and "<tls>", which stand for events on the client's side and not for bytes from
    // the server.
    std::string server;
    // Compared exactly: an empty string demands that nothing is written in answer to this step.
    std::string written;
    // Must match what outcome_summary() makes of the outcome, so two things at once are joined in
    // its order, as in "counted finished". Besides the words listed there are "starttls" and
    // "secure failed: words". Left out, it demands that the outcome says nothing.
    const char* outcome = "";  // "counted", "finished", "failed: words", "idling", "poll"
    // A step that names no notice demands that there is none, so an unexpected alert fails the
    // script as well.
    ImapNotice notice = ImapNotice::None;
};

struct Script {
    const char* name;
    ImapAccount account;
    // The unread count known before this session began. The first count is compared with it to
    // choose between CountUp, CountDown and no notice.
    int lastCount;
    // Run in order on one dialogue, so tags, capabilities and counts carry over from each step to
    // the next.
    std::vector<Exchange> steps;
};

// Turns the outcome's flags into one string, so a step can state them all in a word or two and a
// flag set by mistake shows up as an extra word. The failure comes last because its words run to
// the end of the string.
std::string outcome_summary(const ImapOutcome& o) {
    std::string s;
    auto add = [&s](const std::string& word) { s += (s.empty() ? "" : " ") + word; };
    if (o.counted) add("counted");
    if (o.idling) add("idling");
    if (o.pollInstead) add("poll");
    if (o.finished) add("finished");
    if (o.startTls) add("starttls");
    // secureFailure is looked at only together with `failed`. It tells a connection that could not
    // be made secure from any other failure.
    if (o.failed) add((o.secureFailure ? "secure failed: " : "failed: ") + o.failureWords);
    return s;
}

void run_script(const Script& script) {
    SCOPED_TRACE(script.name);
    ImapDialogue dialogue;
    dialogue.lastCount = script.lastCount;
    // A copy, because the "<tls>" step marks the account as secure and the shared constants must
    // keep their values for the next script.
    ImapAccount account = script.account;
    for (const Exchange& step : script.steps) {
        SCOPED_TRACE(step.server);
        ImapOutcome outcome;
        if (step.server == "<renew>" || step.server == "<recount>") {
            // Both marks end a running IDLE. The second argument decides what follows: true asks
            // for a new count, false only starts the IDLE again.
            outcome = imap_renew_idle(dialogue, step.server == "<recount>");
        } else if (step.server == "<tls>") {
            // The handshake after STARTTLS stands: the connection is secure.
            account.secure = true;
            outcome = imap_tls_ready(dialogue);
        } else {
            // The whole step is fed at once to an assembler of its own, so a step cannot leave
            // half a response for the next one to finish.
            const std::vector<ImapResponse> responses = read_all(step.server, step.server.size());
            // ASSERT leaves only run_script(), so the scripts after this one still run.
            ASSERT_EQ(responses.size(), 1u);
            outcome = imap_response_outcome(dialogue, responses[0], account);
        }
        EXPECT_EQ(outcome.send, step.written);
        EXPECT_EQ(outcome_summary(outcome), step.outcome);
        EXPECT_EQ(outcome.notice, step.notice);
        // Nothing is exchanged after a failure or the end of the session, so such a step has to be
        // the last of its script: steps behind it would not be run.
        if (outcome.failed || outcome.finished) return;
    }
}

// The values go by position: user, password, whether the connection is secure, whether the inbox
// is watched with IDLE, whether STARTTLS is required. Values left off keep their defaults.
const ImapAccount kPlain{"ann", "s3cret", false, true};
const ImapAccount kSecure{"ann", "s3cret", true, true};
// Logs out after the count even where the server offers IDLE, as the first of the scripted servers
// shows.
const ImapAccount kPolled{"ann", "s3cret", false, false};
// Starts out as not secure. run_script() changes that on its copy once the handshake step is
// reached.
const ImapAccount kStartTls{"ann", "s3cret", false, false, true};

// STARTTLS is required, never opportunistic: no login before TLS stands, the
// capabilities asked again under TLS and only those believed.
TEST(ImapDialogue, StartTlsScripts) {
    // Tags count on across the handshake: v1 STARTTLS, then v2 CAPABILITY. The password with an
    // 8-bit letter shows which list is believed: LITERAL+ was offered in clear only, so the login
    // must wait with {4} and not send {4+}. In the same way SASL-IR and AUTH=PLAIN heard before
    // the handshake must not turn the later LOGIN into an AUTHENTICATE. PREAUTH has to fail
    // because STARTTLS is allowed only before login, so the session could no longer be made
    // secure.
    const Script scripts[] = {
        {"STARTTLS listed at the greeting; under TLS only the new list counts",
         kStartTls,
         0,
         {{"* OK [CAPABILITY IMAP4rev1 STARTTLS LOGINDISABLED] hi\r\n", "v1 STARTTLS\r\n"},
          {"v1 OK Begin TLS negotiation now\r\n", "", "starttls"},
          {"<tls>", "v2 CAPABILITY\r\n"},
          {"* CAPABILITY IMAP4rev1 SASL-IR LOGINDISABLED AUTH=PLAIN\r\n", ""},
          {"v2 OK\r\n", "v3 AUTHENTICATE PLAIN AGFubgBzM2NyZXQ=\r\n"},
          {"v3 OK [CAPABILITY IMAP4rev1] in\r\n", "v4 STATUS \"INBOX\" (MESSAGES UNSEEN)\r\n"}}},
        {"the list asked for first; LOGIN under TLS where it is allowed",
         kStartTls,
         0,
         {{"* OK ready\r\n", "v1 CAPABILITY\r\n"},
          {"* CAPABILITY IMAP4rev1 STARTTLS\r\n", ""},
          {"v1 OK\r\n", "v2 STARTTLS\r\n"},
          {"v2 OK\r\n", "", "starttls"},
          {"<tls>", "v3 CAPABILITY\r\n"},
          {"* CAPABILITY IMAP4rev1\r\n", ""},
          {"v3 OK\r\n", "v4 LOGIN \"ann\" \"s3cret\"\r\n"}}},
        {"the list before TLS is not believed: LITERAL+ offered in clear only",
         {"ann", "p\xE4ss", false, false, true},
         0,
         {{"* OK [CAPABILITY IMAP4rev1 STARTTLS LITERAL+] hi\r\n", "v1 STARTTLS\r\n"},
          {"v1 OK\r\n", "", "starttls"},
          {"<tls>", "v2 CAPABILITY\r\n"},
          {"v2 OK\r\n", "v3 LOGIN \"ann\" {4}\r\n"}}},
        {"not offered: nothing of the login",
         kStartTls,
         0,
         {{"* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] hi\r\n", "", "secure failed: the server does not offer STARTTLS"}}},
        {"not offered, asked for",
         kStartTls,
         0,
         {{"* OK ready\r\n", "v1 CAPABILITY\r\n"},
          {"* CAPABILITY IMAP4rev1 IDLE\r\n", ""},
          {"v1 OK\r\n", "", "secure failed: the server does not offer STARTTLS"}}},
        {"refused",
         kStartTls,
         0,
         {{"* OK [CAPABILITY IMAP4rev1 STARTTLS] hi\r\n", "v1 STARTTLS\r\n"},
          {"v1 NO [UNAVAILABLE] TLS is down\r\n", "", "secure failed: the server refused STARTTLS: TLS is down"}}},
        {"refused as a bad command",
         kStartTls,
         0,
         {{"* OK [CAPABILITY IMAP4rev1 STARTTLS] hi\r\n", "v1 STARTTLS\r\n"},
          {"v1 BAD\r\n", "", "secure failed: the server refused STARTTLS"}}},
        {"PREAUTH: logged in before any TLS",
         kStartTls,
         0,
         {{"* PREAUTH [CAPABILITY IMAP4rev1 STARTTLS] welcome\r\n", "",
           "secure failed: the server logged in without STARTTLS (PREAUTH)"}}},
        {"an untagged answer before the yes changes nothing it is asked",
         kStartTls,
         0,
         {{"* OK [CAPABILITY IMAP4rev1 STARTTLS] hi\r\n", "v1 STARTTLS\r\n"},
          {"* CAPABILITY IMAP4rev1 LOGINDISABLED AUTH=PLAIN SASL-IR\r\n", ""},
          {"v1 OK\r\n", "", "starttls"},
          {"<tls>", "v2 CAPABILITY\r\n"},
          {"v2 OK\r\n", "v3 LOGIN \"ann\" \"s3cret\"\r\n"}}},
        {"a response while the handshake should run did not come under TLS",
         kStartTls,
         0,
         {{"* OK [CAPABILITY IMAP4rev1 STARTTLS] hi\r\n", "v1 STARTTLS\r\n"},
          {"v1 OK\r\n", "", "starttls"},
          {"* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] injected\r\n", "",
           "secure failed: the server sent data before the TLS handshake began"}}},
        {"an account without STARTTLS never sends it",
         kPlain,
         0,
         {{"* OK [CAPABILITY IMAP4rev1 STARTTLS] hi\r\n", "v1 LOGIN \"ann\" \"s3cret\"\r\n"}}},
    };
    // Each script starts with a fresh dialogue, so their order does not matter.
    for (const Script& script : scripts) run_script(script);
    // Outside a STARTTLS's handshake the handshake's end asks nothing.
    ImapDialogue idle;
    EXPECT_EQ(imap_tls_ready(idle).send, "");
    // The call leaves the step as it was: a handshake reported at the wrong time cannot skip the
    // greeting.
    EXPECT_EQ(idle.step, ImapStep::AwaitGreeting);
}

// A full check runs greeting, CAPABILITY if the greeting did not list any, login, CAPABILITY again
// if the login's answer did not list any, STATUS, LOGOUT. LOGIN is used wherever it is allowed.
// AUTHENTICATE PLAIN comes in only for LOGINDISABLED on a secure connection: in clear the dialogue
// fails before a password is sent, although AUTH=PLAIN is offered.
TEST(ImapDialogue, ScriptedServers) {
    // The count is told at the tagged OK and not at the STATUS line, and only the inbox's line is
    // used: with 5 unread in the inbox and 80 in Archive read after it, the count stays 5. From a
    // last count of 4, 5 gives CountUp and 2 gives CountDown; from 3, a count of 3 is told without
    // a notice. UNSEEN is found by name, so it may stand before or after MESSAGES.
    const Script scripts[] = {
        {"polled check: greeting with capabilities, LOGIN, STATUS, LOGOUT",
         kPolled,
         0,
         {{"* OK [CAPABILITY IMAP4rev1 IDLE LITERAL+] ready\r\n", "v1 LOGIN \"ann\" \"s3cret\"\r\n"},
          {"v1 OK [CAPABILITY IMAP4rev1 IDLE] Logged in\r\n", "v2 STATUS \"INBOX\" (MESSAGES UNSEEN)\r\n"},
          {"* STATUS INBOX (MESSAGES 5 UNSEEN 3)\r\n", ""},
          {"v2 OK done\r\n", "v3 LOGOUT\r\n", "counted", ImapNotice::CountUp},
          {"* BYE Logging out\r\n", ""},
          {"v3 OK bye\r\n", "", "finished"}}},
        {"greeting without capabilities: asked before and after login",
         kPolled,
         3,
         {{"* OK ready\r\n", "v1 CAPABILITY\r\n"},
          {"* CAPABILITY IMAP4rev1\r\n", ""},
          {"v1 OK\r\n", "v2 LOGIN \"ann\" \"s3cret\"\r\n"},
          {"v2 OK Logged in\r\n", "v3 CAPABILITY\r\n"},
          {"* CAPABILITY IMAP4rev1 IDLE\r\n", ""},
          {"v3 OK\r\n", "v4 STATUS \"INBOX\" (MESSAGES UNSEEN)\r\n"},
          {"* STATUS \"INBOX\" (UNSEEN 3 MESSAGES 9)\r\n", ""},
          {"v4 OK\r\n", "v5 LOGOUT\r\n", "counted"}}},
        {"PREAUTH: no login at all",
         kPolled,
         4,
         {{"* PREAUTH [CAPABILITY IMAP4rev1] welcome back\r\n", "v1 STATUS \"INBOX\" (MESSAGES UNSEEN)\r\n"},
          {"* STATUS {5}\r\nINBOX (MESSAGES 2 UNSEEN 1)\r\n", ""},
          {"v1 OK\r\n", "v2 LOGOUT\r\n", "counted", ImapNotice::CountDown}}},
        {"8-bit password as a literal after the continuation",
         {"ann", "p\xE4ss", false, false},
         0,
         {{"* OK [CAPABILITY IMAP4rev1] hi\r\n", "v1 LOGIN \"ann\" {4}\r\n"},
          {"+ go ahead\r\n", "p\xE4ss\r\n"},
          {"v1 OK [CAPABILITY IMAP4rev1] in\r\n", "v2 STATUS \"INBOX\" (MESSAGES UNSEEN)\r\n"}}},
        {"LOGINDISABLED over TLS: AUTHENTICATE PLAIN after the empty challenge",
         kSecure,
         0,
         {{"* OK [CAPABILITY IMAP4rev1 LOGINDISABLED AUTH=PLAIN] hi\r\n", "v1 AUTHENTICATE PLAIN\r\n"},
          {"+ \r\n", "AGFubgBzM2NyZXQ=\r\n"},
          {"v1 OK [CAPABILITY IMAP4rev1] in\r\n", "v2 STATUS \"INBOX\" (MESSAGES UNSEEN)\r\n"}}},
        {"LOGINDISABLED over TLS with SASL-IR: one line",
         kSecure,
         0,
         {{"* OK [CAPABILITY IMAP4rev1 SASL-IR LOGINDISABLED AUTH=PLAIN] hi\r\n",
           "v1 AUTHENTICATE PLAIN AGFubgBzM2NyZXQ=\r\n"}}},
        {"LOGINDISABLED on a plain connection: no password is sent",
         kPlain,
         0,
         {{"* OK [CAPABILITY IMAP4rev1 LOGINDISABLED AUTH=PLAIN] hi\r\n", "",
           "failed: the server wants TLS: tick TLS (port 995 or 993)"}}},
        {"LOGINDISABLED over TLS without PLAIN",
         kSecure,
         0,
         {{"* OK [CAPABILITY IMAP4rev1 LOGINDISABLED AUTH=GSSAPI] hi\r\n", "",
           "failed: the server offers no login this plug-in can use"}}},
        {"wrong password",
         kPlain,
         2,
         {{"* OK [CAPABILITY IMAP4rev1] hi\r\n", "v1 LOGIN \"ann\" \"s3cret\"\r\n"},
          {"v1 NO [AUTHENTICATIONFAILED] Authentication failed.\r\n", "",
           "failed: the server refused the user name or password: Authentication failed.", ImapNotice::LoginRefused}}},
        {"a server that wants TLS says so in its code",
         kPlain,
         2,
         {{"* OK [CAPABILITY IMAP4rev1] hi\r\n", "v1 LOGIN \"ann\" \"s3cret\"\r\n"},
          {"v1 NO [PRIVACYREQUIRED] Connection is not secure\r\n", "",
           "failed: the server wants TLS: tick TLS (port 995 or 993): Connection is not secure"}}},
        {"or in its words",
         kPlain,
         2,
         {{"* OK [CAPABILITY IMAP4rev1] hi\r\n", "v1 LOGIN \"ann\" \"s3cret\"\r\n"},
          {"v1 NO [ALERT] Plaintext authentication disallowed on non-secure (SSL/TLS) connections.\r\n", "",
           "failed: the server wants TLS: tick TLS (port 995 or 993): Plaintext authentication disallowed on "
           "non-secure (SSL/TLS) connections."}}},
        {"under TLS already the refusal is the login's",
         kSecure,
         2,
         {{"* OK [CAPABILITY IMAP4rev1] hi\r\n", "v1 LOGIN \"ann\" \"s3cret\"\r\n"},
          {"v1 NO [AUTHENTICATIONFAILED] TLS session: wrong password\r\n", "",
           "failed: the server refused the user name or password: TLS session: wrong password",
           ImapNotice::LoginRefused}}},
        {"AUTHENTICATE refused with words in UTF-8",
         kSecure,
         2,
         {{"* OK [CAPABILITY IMAP4rev1 LOGINDISABLED AUTH=PLAIN SASL-IR] hi\r\n",
           "v1 AUTHENTICATE PLAIN AGFubgBzM2NyZXQ=\r\n"},
          {"v1 NO Konto gesperrt, bitte sp\xC3\xA4ter\r\n", "",
           "failed: the server refused the user name or password: Konto gesperrt, bitte sp\xE4ter",
           ImapNotice::LoginRefused}}},
        {"login refused for now",
         kPlain,
         2,
         {{"* OK [CAPABILITY IMAP4rev1] hi\r\n", "v1 LOGIN \"ann\" \"s3cret\"\r\n"},
          {"v1 NO [UNAVAILABLE] Try later\r\n", "", "failed: the server refused the login for now: Try later"}}},
        {"in use",
         kPlain,
         2,
         {{"* OK [CAPABILITY IMAP4rev1] hi\r\n", "v1 LOGIN \"ann\" \"s3cret\"\r\n"},
          {"v1 NO [INUSE] busy\r\n", "", "failed: the server refused the login for now: busy"}}},
        {"BYE at the greeting tells the server's text",
         kPlain,
         0,
         {{"* BYE Too many\x01 connections from your IP\r\n", "",
           "failed: the server refused the connection: Too many  connections from your IP"}}},
        {"a POP3 server",
         kPlain,
         0,
         {{"+OK Dovecot ready.\r\n", "", "failed: the server does not speak IMAP (it looks like POP3)"}}},
        {"a POP3 server's bare greeting",
         kPlain,
         0,
         {{"+OK\r\n", "", "failed: the server does not speak IMAP (it looks like POP3)"}}},
        {"no server of mail at all",
         kPlain,
         0,
         {{"SSH-2.0-OpenSSH_9.2\r\n", "", "failed: the server does not speak IMAP"}}},
        {"a tagged greeting", kPlain, 0, {{"v1 OK hi\r\n", "", "failed: the server does not speak IMAP"}}},
        {"an answer to a command not sent",
         kPlain,
         0,
         {{"* OK [CAPABILITY IMAP4rev1] hi\r\n", "v1 LOGIN \"ann\" \"s3cret\"\r\n"},
          {"v9 OK in\r\n", "", "failed: the server answered a command not sent"}}},
        {"a continuation nobody asked for",
         kPlain,
         0,
         {{"* OK [CAPABILITY IMAP4rev1] hi\r\n", "v1 LOGIN \"ann\" \"s3cret\"\r\n"},
          {"+ more\r\n", "", "failed: the server asked for more than the login holds"}}},
        {"STATUS refused",
         kPlain,
         0,
         {{"* PREAUTH [CAPABILITY IMAP4rev1] hi\r\n", "v1 STATUS \"INBOX\" (MESSAGES UNSEEN)\r\n"},
          {"v1 NO [SERVERBUG] oops\r\n", "", "failed: the server could not count the inbox: oops"}}},
        {"STATUS of another mailbox counts nothing",
         kPlain,
         4,
         {{"* PREAUTH [CAPABILITY IMAP4rev1] hi\r\n", "v1 STATUS \"INBOX\" (MESSAGES UNSEEN)\r\n"},
          {"* STATUS Archive (MESSAGES 90 UNSEEN 80)\r\n", ""},
          {"* STATUS \"INBOX.Spam\" (MESSAGES 9 UNSEEN 9)\r\n", ""},
          {"* STATUS {7}\r\nINBOXES (MESSAGES 7 UNSEEN 7)\r\n", ""},
          {"v1 OK\r\n", "", "failed: the server did not count the inbox"}}},
        {"the inbox by any letter case, quoted or as a literal",
         kPolled,
         4,
         {{"* PREAUTH [CAPABILITY IMAP4rev1] hi\r\n", "v1 STATUS \"INBOX\" (MESSAGES UNSEEN)\r\n"},
          {"* STATUS {5}\r\ninbox (MESSAGES 6 UNSEEN 5)\r\n", ""},
          {"* STATUS Archive (MESSAGES 90 UNSEEN 80)\r\n", ""},
          {"v1 OK\r\n", "v2 LOGOUT\r\n", "counted", ImapNotice::CountUp}}},
        {"quoted, in mixed case",
         kPolled,
         4,
         {{"* PREAUTH [CAPABILITY IMAP4rev1] hi\r\n", "v1 STATUS \"INBOX\" (MESSAGES UNSEEN)\r\n"},
          {"* STATUS \"InBox\" (MESSAGES 6 UNSEEN 2)\r\n", ""},
          {"v1 OK\r\n", "v2 LOGOUT\r\n", "counted", ImapNotice::CountDown}}},
        {"STATUS without UNSEEN",
         kPlain,
         0,
         {{"* PREAUTH [CAPABILITY IMAP4rev1] hi\r\n", "v1 STATUS \"INBOX\" (MESSAGES UNSEEN)\r\n"},
          {"* STATUS INBOX (MESSAGES 3)\r\n", ""},
          {"v1 OK\r\n", "", "failed: the server did not count the inbox"}}},
    };
    // LoginRefused is kept for a refused name or password. UNAVAILABLE and INUSE pass by
    // themselves and bring no notice, and a server that wants TLS gets advice on the setting. That
    // advice depends on the connection being plain: under TLS the words "TLS session: wrong
    // password" are an ordinary refusal. Server text is made fit to show, with the control byte
    // \x01 turned into a space and UTF-8 turned into single bytes, \xC3\xA4 to \xE4.
    for (const Script& script : scripts) run_script(script);
}

// An account that signs in with an access token: the password is empty, the sixth value chooses
// the token and the last is the token itself. The third marks the connection as secure, without
// which the token is not sent.
const ImapAccount kToken{"ann", "", true, false, false, true, "at1"};

// XOAUTH2 is taken when both bearer mechanisms are offered. A server may refuse in two steps,
// first an error challenge and then the tagged NO, and it sends the NO only after the challenge is
// answered. The answer differs: an empty line for XOAUTH2, "AQ==" for OAUTHBEARER.
TEST(ImapDialogue, AccessTokenSignIn) {
    const Script scripts[] = {
        {"XOAUTH2 with SASL-IR: the token in the command",
         kToken,
         0,
         {{"* OK [CAPABILITY IMAP4rev1 SASL-IR AUTH=PLAIN AUTH=XOAUTH2 AUTH=OAUTHBEARER] hi\r\n",
           "v1 AUTHENTICATE XOAUTH2 dXNlcj1hbm4BYXV0aD1CZWFyZXIgYXQxAQE=\r\n"},
          {"v1 OK [CAPABILITY IMAP4rev1] in\r\n", "v2 STATUS \"INBOX\" (MESSAGES UNSEEN)\r\n"}}},
        {"OAUTHBEARER without SASL-IR: the token after the empty challenge",
         kToken,
         0,
         {{"* OK [CAPABILITY IMAP4rev1 AUTH=OAUTHBEARER] hi\r\n", "v1 AUTHENTICATE OAUTHBEARER\r\n"},
          {"+ \r\n", "bixhPWFubiwBYXV0aD1CZWFyZXIgYXQxAQE=\r\n"},
          {"v1 OK in\r\n", "v2 CAPABILITY\r\n"}}},
        {"XOAUTH2 refused: the error challenge gets its empty answer, then the NO is told with it",
         kToken,
         0,
         {{"* OK [CAPABILITY IMAP4rev1 SASL-IR AUTH=XOAUTH2] hi\r\n",
           "v1 AUTHENTICATE XOAUTH2 dXNlcj1hbm4BYXV0aD1CZWFyZXIgYXQxAQE=\r\n"},
          {"+ eyJzdGF0dXMiOiI0MDEiLCJzY2hlbWVzIjoiYmVhcmVyIn0=\r\n", "\r\n"},
          {"v1 NO [AUTHENTICATIONFAILED] Authentication failed.\r\n", "",
           "failed: the server refused the access token (status 401): Authentication failed.",
           ImapNotice::TokenRefused}}},
        {"OAUTHBEARER refused: the error challenge is answered with 0x01",
         kToken,
         0,
         {{"* OK [CAPABILITY IMAP4rev1 SASL-IR AUTH=OAUTHBEARER] hi\r\n",
           "v1 AUTHENTICATE OAUTHBEARER bixhPWFubiwBYXV0aD1CZWFyZXIgYXQxAQE=\r\n"},
          {"+ eyJzdGF0dXMiOiJpbnZhbGlkX3Rva2VuIiwic2NvcGUiOiJ4In0=\r\n", "AQ==\r\n"},
          {"+ again\r\n", "", "failed: the server asked for more than the login holds"}}},
        {"a NO without a challenge",
         kToken,
         0,
         {{"* OK [CAPABILITY IMAP4rev1 SASL-IR AUTH=XOAUTH2] hi\r\n",
           "v1 AUTHENTICATE XOAUTH2 dXNlcj1hbm4BYXV0aD1CZWFyZXIgYXQxAQE=\r\n"},
          {"v1 NO denied\r\n", "", "failed: the server refused the access token: denied", ImapNotice::TokenRefused}}},
        {"refused for now is not a refused token",
         kToken,
         0,
         {{"* OK [CAPABILITY IMAP4rev1 SASL-IR AUTH=XOAUTH2] hi\r\n",
           "v1 AUTHENTICATE XOAUTH2 dXNlcj1hbm4BYXV0aD1CZWFyZXIgYXQxAQE=\r\n"},
          {"v1 NO [UNAVAILABLE] later\r\n", "", "failed: the server refused the login for now: later"}}},
        {"no bearer mechanism offered: nothing is sent",
         kToken,
         0,
         {{"* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] hi\r\n", "",
           "failed: the server offers no OAuth 2.0 sign-in (XOAUTH2 or OAUTHBEARER)"}}},
        {"no token over a plain connection",
         {"ann", "", false, false, false, true, "at1"},
         0,
         {{"* OK [CAPABILITY IMAP4rev1 AUTH=XOAUTH2] hi\r\n", "",
           "failed: the server takes no access token over a plain connection"}}},
        {"capabilities asked first where the greeting does not tell",
         kToken,
         0,
         {{"* OK hi\r\n", "v1 CAPABILITY\r\n"},
          {"* CAPABILITY IMAP4rev1 AUTH=XOAUTH2\r\n", ""},
          {"v1 OK\r\n", "v2 AUTHENTICATE XOAUTH2\r\n"},
          {"+\r\n", "dXNlcj1hbm4BYXV0aD1CZWFyZXIgYXQxAQE=\r\n"}}},
    };
    // The status in "(status 401)" comes from the challenge, which is therefore remembered until
    // the NO arrives; without a challenge the words leave it out. Only one such challenge is
    // answered, a second ends in failure. TokenRefused is told for a refusal of the token, while
    // UNAVAILABLE gives no notice, as the same token may work later.
    for (const Script& script : scripts) run_script(script);
}

TEST(ImapDialogue, IdleCountsAgainAtEachChange) {
    // While idling no other command may be sent, so a change is answered with DONE, the count is
    // asked after the tagged OK, and then a new IDLE starts. EXISTS and FETCH set this off; RECENT
    // and an untagged OK do not. After EXAMINE no new count is asked, because EXISTS 2 agrees with
    // the MESSAGES 2 of the STATUS. An ESEARCH answer without COUNT is read as 0, so the count
    // falls from 2 to 0 and gives CountDown.
    run_script(
        {"IDLE with ESEARCH",
         kPlain,
         0,
         {{"* OK [CAPABILITY IMAP4rev1 IDLE ESEARCH] hi\r\n", "v1 LOGIN \"ann\" \"s3cret\"\r\n"},
          {"v1 OK [CAPABILITY IMAP4rev1 IDLE ESEARCH] in\r\n", "v2 STATUS \"INBOX\" (MESSAGES UNSEEN)\r\n"},
          {"* STATUS INBOX (MESSAGES 2 UNSEEN 1)\r\n", ""},
          {"v2 OK\r\n", "v3 EXAMINE INBOX\r\n", "counted", ImapNotice::CountUp},
          {"* 2 EXISTS\r\n", ""},
          {"* FLAGS (\\Seen \\Deleted)\r\n", ""},
          {"* OK [UIDVALIDITY 17] ok\r\n", ""},
          {"v3 OK [READ-ONLY] Examined\r\n", "v4 IDLE\r\n"},
          {"+ idling\r\n", "", "idling"},
          {"* OK Still here\r\n", ""},
          {"* 1 RECENT\r\n", ""},
          {"* 3 EXISTS\r\n", "DONE\r\n"},
          {"* 3 RECENT\r\n", ""},
          {"v4 OK Idle done\r\n", "v5 SEARCH RETURN (COUNT) UNSEEN\r\n"},
          {"* ESEARCH (TAG \"v5\") COUNT 2\r\n", ""},
          {"v5 OK\r\n", "v6 IDLE\r\n", "counted", ImapNotice::CountUp},
          {"+ idling\r\n", "", "idling"},
          // Marked seen elsewhere.
          {"* 1 FETCH (FLAGS (\\Seen))\r\n", "DONE\r\n"},
          {"v6 OK\r\n", "v7 SEARCH RETURN (COUNT) UNSEEN\r\n"},
          {"* ESEARCH (TAG \"v7\")\r\n", ""},
          {"v7 OK\r\n", "v8 IDLE\r\n", "counted", ImapNotice::CountDown},
          {"+ idling\r\n", "", "idling"},
          // Renewed: no count is asked, the IDLE starts again.
          {"<renew>", "DONE\r\n"},
          {"v8 OK\r\n", "v9 IDLE\r\n"},
          {"+ idling\r\n", "", "idling"},
          // A check asked for: counted at once, the same count told as a count.
          {"<recount>", "DONE\r\n"},
          {"v9 OK\r\n", "v10 SEARCH RETURN (COUNT) UNSEEN\r\n"},
          {"* ESEARCH (TAG \"v10\") COUNT 0\r\n", ""},
          {"v10 OK\r\n", "v11 IDLE\r\n", "counted"},
          {"+ idling\r\n", "", "idling"},
          {"* BYE Server shutting down\r\n", "", "failed: the server ended the session: Server shutting down"}}});
    // STATUS told 0 messages and EXAMINE 1, so a SEARCH comes before the first IDLE. The EXISTS
    // during that SEARCH is not lost: its count of 1 is told and another SEARCH follows at once,
    // giving 2. The EXPUNGE arrives after IDLE was sent but before the server's "+". DONE is valid
    // only once the server has confirmed, so it is held back, and the "+" step both reports idling
    // and writes it.
    run_script({"IDLE with plain SEARCH; a change while counting counts again",
                kPlain,
                0,
                {{"* PREAUTH [CAPABILITY IMAP4rev1 IDLE] hi\r\n", "v1 STATUS \"INBOX\" (MESSAGES UNSEEN)\r\n"},
                 {"* STATUS INBOX (MESSAGES 0 UNSEEN 0)\r\n", ""},
                 {"v1 OK\r\n", "v2 EXAMINE INBOX\r\n", "counted"},
                 // Mail that came before the EXAMINE is counted before idling.
                 {"* 1 EXISTS\r\n", ""},
                 {"v2 OK\r\n", "v3 SEARCH UNSEEN\r\n"},
                 {"* SEARCH 1\r\n", ""},
                 {"* 2 EXISTS\r\n", ""},
                 {"v3 OK\r\n", "v4 SEARCH UNSEEN\r\n", "counted", ImapNotice::CountUp},
                 {"* SEARCH 1 2\r\n", ""},
                 {"v4 OK\r\n", "v5 IDLE\r\n", "counted", ImapNotice::CountUp},
                 {"* 2 EXPUNGE\r\n", ""},
                 {"+ idling\r\n", "DONE\r\n", "idling"},
                 {"v5 OK\r\n", "v6 SEARCH UNSEEN\r\n"},
                 {"* SEARCH\r\n", ""},
                 {"v6 OK\r\n", "v7 IDLE\r\n", "counted", ImapNotice::CountDown}}});
    // A refused IDLE is no failure: the count already made stands, the outcome asks for polling
    // and the session is closed in order with LOGOUT.
    run_script({"IDLE refused: polled instead",
                kPlain,
                0,
                {{"* PREAUTH [CAPABILITY IMAP4rev1 IDLE] hi\r\n", "v1 STATUS \"INBOX\" (MESSAGES UNSEEN)\r\n"},
                 {"* STATUS INBOX (MESSAGES 0 UNSEEN 0)\r\n", ""},
                 {"v1 OK\r\n", "v2 EXAMINE INBOX\r\n", "counted"},
                 {"* 0 EXISTS\r\n", ""},
                 {"v2 OK\r\n", "v3 IDLE\r\n"},
                 {"v3 BAD no\r\n", "v4 LOGOUT\r\n", "poll"},
                 {"v4 OK\r\n", "", "finished"}}});
    // The account wants IDLE but the capabilities lack it, so no EXAMINE is sent and the session
    // logs out after the count. No "poll" is reported here; that word belongs to an IDLE that was
    // tried and refused.
    run_script({"no IDLE offered: polled",
                kPlain,
                0,
                {{"* PREAUTH [CAPABILITY IMAP4rev1] hi\r\n", "v1 STATUS \"INBOX\" (MESSAGES UNSEEN)\r\n"},
                 {"* STATUS INBOX (MESSAGES 0 UNSEEN 0)\r\n", ""},
                 {"v1 OK\r\n", "v2 LOGOUT\r\n", "counted"}}});
}

TEST(ImapDialogue, CloseAndRestart) {
    ImapDialogue d;
    d.lastCount = 4;
    // Before the greeting a closed connection is not the orderly end of a session.
    EXPECT_FALSE(imap_close_expected(d));
    EXPECT_EQ(imap_renew_idle(d).send, "");  // nothing to renew before an IDLE
    // The step goes back to the greeting but the last count is kept. If it were lost, the same 4
    // unread messages would count as a rise from 0 after each reconnect and be announced again.
    imap_restart(d);
    EXPECT_EQ(d.step, ImapStep::AwaitGreeting);
    EXPECT_EQ(d.lastCount, 4);
}

TEST(ImapSession, TakesOneResponseAtATime) {
    ImapSession session;
    std::string_view arrived = "* OK [CAPABILITY IMAP4rev1] hi\r\nv1 OK";
    ImapOutcome outcome;
    // One call judges one response and leaves the rest in `arrived`, so the caller can act on the
    // outcome, here by writing the LOGIN, before the next response is looked at.
    ASSERT_EQ(imap_take(session, arrived, kPlain, outcome), ImapRead::Judged);
    EXPECT_EQ(outcome.send, "v1 LOGIN \"ann\" \"s3cret\"\r\n");
    EXPECT_EQ(arrived, "v1 OK");
    // The start "v1 OK" is held in the session. The next bytes complete it to "v1 OK [CAPABILITY
    // IMAP4rev1] in", which is then judged as the answer to the LOGIN.
    EXPECT_EQ(imap_take(session, arrived, kPlain, outcome), ImapRead::Pending);
    arrived = " [CAPABILITY IMAP4rev1] in\r\n";
    ASSERT_EQ(imap_take(session, arrived, kPlain, outcome), ImapRead::Judged);
    EXPECT_EQ(outcome.send, "v2 STATUS \"INBOX\" (MESSAGES UNSEEN)\r\n");
    arrived = "* STATUS {99999999}\r\n";
    // As with the assembler alone, the announced size is enough for the refusal; none of the
    // literal has arrived.
    EXPECT_EQ(imap_take(session, arrived, kPlain, outcome), ImapRead::PastBound);
}

TEST(ImapSession, RenewalComesAtItsPeriod) {
    // What is left is the period less the time passed, and never below zero: one millisecond
    // before the end gives 1, and any later time gives 0. The last row has `now` before `since`.
    // These are unsigned, so 400 - 1000 would wrap to a huge time passed and renew at once; the
    // full 2000 is expected instead.
    const struct {
        std::uint64_t since, now, period, left;
    } cases[] = {
        {1000, 1000, kImapRenewalMs, kImapRenewalMs},
        {1000, 1000 + kImapRenewalMs - 1, kImapRenewalMs, 1},
        {1000, 1000 + kImapRenewalMs, kImapRenewalMs, 0},
        {1000, 5000000, kImapRenewalMs, 0},
        {1000, 400, 2000, 2000},  // a clock reading from before counts as just begun
    };
    for (const auto& c : cases) EXPECT_EQ(ms_until_renewal(c.since, c.now, c.period), c.left);
    // 1,740,000 milliseconds, or 29 minutes. Servers may log out a client that has been idle for
    // 30, so the IDLE has to be started again before that.
    EXPECT_EQ(kImapRenewalMs, 29u * 60 * 1000);
}

TEST(ImapSession, BackOffDoublesUpToTheInterval) {
    // The wait is 30 seconds doubled for each failure after the first, at most the check interval:
    // 30, 60, 120, 240, then 480 cut to 300. An interval of 20 cuts even the first wait. 40
    // failures must still give 300, though 30 doubled 39 times is far beyond what an int holds.
    // Zero failures count like one.
    const struct {
        int failures, interval, seconds;
    } cases[] = {{1, 300, 30},   {2, 300, 60}, {3, 300, 120}, {4, 300, 240}, {5, 300, 300},
                 {40, 300, 300}, {1, 20, 20},  {2, 3600, 60}, {0, 300, 30}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.failures) + " failures, interval " + std::to_string(c.interval));
        EXPECT_EQ(reconnect_backoff_seconds(c.failures, c.interval), c.seconds);
    }
}

TEST(ImapAccount, ProtocolAndPorts) {
    // Names are read in any letter case.
    EXPECT_EQ(protocol_named("imap"), MailProtocol::Imap);
    EXPECT_EQ(protocol_named("IMAP"), MailProtocol::Imap);
    // Whatever is not "imap" means POP3, the empty string and close misspellings such as "imaps"
    // included. No name is reported as an error.
    for (const char* other : {"", "pop3", "imaps", "smtp"}) EXPECT_EQ(protocol_named(other), MailProtocol::Pop3);
    EXPECT_EQ(protocol_value(MailProtocol::Imap), "imap");
    // The empty value fits protocol_named(""), which gives POP3 again, so both protocols survive
    // being written and read back.
    EXPECT_EQ(protocol_value(MailProtocol::Pop3), "");  // no key: files read as before
    EXPECT_EQ(default_port(MailProtocol::Pop3, false), 110);
    EXPECT_EQ(default_port(MailProtocol::Pop3, true), 995);
    EXPECT_EQ(default_port(MailProtocol::Imap, false), 143);
    EXPECT_EQ(default_port(MailProtocol::Imap, true), 993);
    // Whether TLS starts at once depends on protocol and port together: 993 does so for IMAP only
    // and 995 for POP3 only. Each port is therefore also checked against the other protocol.
    EXPECT_TRUE(implicit_tls_port(MailProtocol::Imap, 993));
    EXPECT_FALSE(implicit_tls_port(MailProtocol::Imap, 995));
    EXPECT_TRUE(implicit_tls_port(MailProtocol::Pop3, 995));
    EXPECT_FALSE(implicit_tls_port(MailProtocol::Pop3, 993));
}

TEST(ImapTexts, AlertTexts) {
    EXPECT_EQ(unread_mail_alert_text("Work", 3), "Work: You have 3 unread messages.");
    // Exactly one message takes the singular. The account's name leads each text, so alerts for
    // several accounts can be told apart.
    EXPECT_EQ(unread_mail_alert_text("Work", 1), "Work: You have 1 unread message.");
    // The two spaces after "failure." belong to the text and are compared like every other
    // character.
    EXPECT_EQ(imap_login_failure_text("Work"), "Work: Login failure.  Invalid username or password.");
}

TEST(ImapDialogue, GoodbyeByStep) {
    ImapDialogue d;
    EXPECT_EQ(imap_goodbye(d), "");  // not greeted: nothing is said
    // Tags follow from the number of commands sent, so after 4 commands the goodbye is tagged v5.
    d.commandsSent = 4;
    d.step = ImapStep::Idling;
    // An idling server accepts nothing but DONE, so that has to come before the LOGOUT. Both are
    // handed over in one string, as the goodbye does not wait for the answer to the IDLE.
    EXPECT_EQ(imap_goodbye(d), "DONE\r\nv5 LOGOUT\r\n");
    d.step = ImapStep::SearchSent;
    EXPECT_EQ(imap_goodbye(d), "v5 LOGOUT\r\n");
    d.step = ImapStep::LogoutSent;
    // LOGOUT has already been sent, and a second one would add nothing.
    EXPECT_EQ(imap_goodbye(d), "");
    d.step = ImapStep::StartTlsSent;
    // STARTTLS has been asked for but not yet granted, so the connection still carries plain
    // commands and LOGOUT can be read. Once the handshake has begun, the bytes of a command would
    // land in the middle of it.
    EXPECT_EQ(imap_goodbye(d), "v5 LOGOUT\r\n");
    d.step = ImapStep::TlsStarting;  // mid-handshake: not a word
    EXPECT_EQ(imap_goodbye(d), "");
}

}  // namespace
