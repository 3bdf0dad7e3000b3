/*
 * Turns the JSON body of a token answer into a TokenAnswer and puts failures into words.
 * read_token_answer first rejects bodies that cannot be parsed as an object, then looks for an
 * error member, and only without one reads the tokens, so an error wins over tokens in the same
 * object. Each failed check returns a fresh Unreadable answer, so a refresh token or other field
 * already read is not handed out with it.
 */
#include "pop3/oauth/token_answer.h"

// A failure inside the library ends the program instead of throwing; every
// access below checks the value's type first, so none is reached.
#define JSON_NOEXCEPTION
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

// The answer is one flat object: nothing deeper is read, so nothing deeper
// is built.
constexpr int kMaxDepth = 2;

// A missing member and one of another type both give null. The pointer leads into the object
// itself, so it must not outlive the parsed document.
const std::string* string_member(const json& object, const char* name) {
    const auto found = object.find(name);
    if (found == object.end() || !found->is_string()) return nullptr;
    return &found->get_ref<const std::string&>();
}

// expires_in is a number of seconds; some servers send it as a string.
std::optional<long> seconds_member(const json& object, const char* name) {
    const auto found = object.find(name);
    if (found == object.end()) return std::nullopt;
    if (found->is_number_integer() || found->is_number_unsigned()) {
        const auto value = found->get<long long>();
        // The cap of ten years, 315360000 seconds, fits a 32-bit long, so the cast below loses
        // nothing.
        if (value < 0 || value > 10L * 365 * 24 * 3600) return std::nullopt;
        return static_cast<long>(value);
    }
    if (found->is_string()) {
        const std::string& text = found->get_ref<const std::string&>();
        // Nine digits reach at most 999999999, so the sum cannot overflow even a 32-bit long.
        // "3600" builds up as 3, 36, 360, 3600.
        if (text.empty() || text.size() > 9) return std::nullopt;
        long value = 0;
        for (const char c : text) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + (c - '0');
        }
        return value;
    }
    return std::nullopt;
}

// A token goes into a SASL line and into the settings file: printable
// ASCII only (RFC 6750's b64token is narrower still).
bool usable_token(const std::string& token) {
    // The range below starts at 0x21, so a space is refused along with control bytes, and the 0x01
    // that ends the token in the SASL response cannot occur inside it.
    if (token.empty() || token.size() > kMaxTokenBytes) return false;
    for (const char c : token)
        if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7E) return false;
    return true;
}

TokenAnswer unreadable(std::string reason) {
    TokenAnswer answer;
    answer.reason = std::move(reason);
    return answer;
}

}  // namespace

std::string printable_ascii(std::string_view text, std::size_t limit) {
    std::string shown;
    for (const char c : text) {
        if (shown.size() >= limit) break;
        const auto byte = static_cast<unsigned char>(c);
        shown += byte < 0x20 || byte > 0x7E ? (byte < 0x80 ? ' ' : '?') : c;
    }
    return shown;
}

TokenAnswer read_token_answer(std::string_view body) {
    // The parser would take a NUL for the end of the text.
    if (body.find('\0') != std::string_view::npos) return unreadable("the answer holds a NUL byte");
    const json::parser_callback_t shallow = [](int depth, json::parse_event_t, json&) { return depth <= kMaxDepth; };
    const json document = json::parse(body.begin(), body.end(), shallow, false);
    if (document.is_discarded() || !document.is_object()) return unreadable("the answer is not a JSON object");
    TokenAnswer answer;
    if (const std::string* error = string_member(document, "error")) {
        answer.kind = TokenAnswer::Kind::Error;
        answer.error = printable_ascii(*error, 64);
        // An empty code still means a refusal, and token_error_words needs something to name.
        if (answer.error.empty()) answer.error = "unnamed error";
        if (const std::string* description = string_member(document, "error_description"))
            answer.errorDescription = printable_ascii(*description, kMaxErrorWords);
        return answer;
    }
    const std::string* access = string_member(document, "access_token");
    if (access == nullptr) return unreadable("the answer holds no access token");
    if (!usable_token(*access)) return unreadable("the answer's access token is not a usable token");
    if (const std::string* type = string_member(document, "token_type")) {
        std::string lower;
        // The type is compared without regard to case, ASCII letters only, so "Bearer" passes
        // whatever the locale. An answer without a token_type is accepted.
        for (const char c : *type) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != "bearer") return unreadable("the answer's token is not a bearer token");
    }
    if (const std::string* refresh = string_member(document, "refresh_token")) {
        // A refresh token that is present but unusable refuses the whole answer, even with a good
        // access token; an absent one just leaves the field empty.
        if (!usable_token(*refresh)) return unreadable("the answer's refresh token is not a usable token");
        answer.refreshToken = *refresh;
    }
    answer.kind = TokenAnswer::Kind::Tokens;
    answer.accessToken = *access;
    // An unreadable lifetime does not refuse the tokens: expiresIn stays empty, and renewal_due_at
    // then assumes kAssumedLifetime.
    answer.expiresIn = seconds_member(document, "expires_in");
    return answer;
}

bool grant_refused(const TokenAnswer& answer) {
    return answer.kind == TokenAnswer::Kind::Error && answer.error == "invalid_grant";
}

// Meant for Error and Unreadable answers; whatever is not Unreadable gets the refusal wording.
std::string token_error_words(const TokenAnswer& answer) {
    if (answer.kind == TokenAnswer::Kind::Unreadable)
        return "the sign-in server's answer could not be read: " + answer.reason;
    std::string words = "the sign-in server refused: " + answer.error;
    if (!answer.errorDescription.empty()) words += " (" + answer.errorDescription + ")";
    return words;
}
