/*
 * Builds the base64 text a client sends to sign in with an access token, and turns a refusing
 * server's challenge into words. The same mechanism value must go to both response builders,
 * because their framing differs. Text from the server passes through printable_ascii before it
 * joins the words.
 */
#include "pop3/oauth/sasl_bearer.h"

#include "frame/text/base64.h"
#include "pop3/oauth/token_answer.h"

#define JSON_NOEXCEPTION
#include <nlohmann/json.hpp>

namespace {

void wipe(std::string& text) {
    // Writing through volatile keeps the compiler from dropping the zeros as dead stores ahead of
    // clear().
    volatile char* bytes = text.data();
    for (std::size_t i = 0; i < text.size(); ++i) bytes[i] = '\0';
    text.clear();
}

std::string gs2_name(std::string_view user) {
    std::string name;
    for (const char c : user) {
        if (c == ',')
            name += "=2C";
        else if (c == '=')
            name += "=3D";
        else
            name += c;
    }
    return name;
}

}  // namespace

std::string_view mechanism_name(BearerMechanism mechanism) {
    return mechanism == BearerMechanism::XOAuth2 ? "XOAUTH2" : "OAUTHBEARER";
}

std::optional<BearerMechanism> chosen_mechanism(bool offersXOAuth2, bool offersOAuthBearer) {
    if (offersXOAuth2) return BearerMechanism::XOAuth2;
    if (offersOAuthBearer) return BearerMechanism::OAuthBearer;
    return std::nullopt;
}

std::string bearer_initial_response(BearerMechanism mechanism, std::string_view user, std::string_view token) {
    std::string clear;
    if (mechanism == BearerMechanism::XOAuth2) {
        clear = "user=";
        clear += user;
    } else {
        // The user a,b=c goes out as a=2Cb=3Dc, so the comma added after it can only be the
        // delimiter.
        clear = "n,a=" + gs2_name(user) + ",";
    }
    // The literal is split because a hex escape takes every hex digit that follows: joined up, the
    // "a" of auth would become part of the escape.
    clear +=
        "\x01"
        "auth=Bearer ";
    clear += token;
    clear += "\x01\x01";
    std::string encoded = base64_encode(clear);
    wipe(clear);
    return encoded;
}

std::string bearer_error_response(BearerMechanism mechanism) {
    return mechanism == BearerMechanism::XOAuth2 ? "\r\n" : base64_encode("\x01") + "\r\n";
}

std::string bearer_challenge_words(std::string_view base64Challenge) {
    const std::string kWords = "the server refused the access token";
    const std::optional<std::string> decoded = base64_decode(base64Challenge);
    if (!decoded || decoded->find('\0') != std::string::npos) return kWords;
    // Returning false past depth 2 drops what is nested further; the last argument of parse turns
    // a syntax error into a discarded value.
    const nlohmann::json::parser_callback_t flat = [](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
        return depth <= 2;
    };
    const nlohmann::json document = nlohmann::json::parse(decoded->begin(), decoded->end(), flat, false);
    if (document.is_discarded() || !document.is_object()) return kWords;
    const auto status = document.find("status");
    // A numeric status such as 401 without quotes also gets the plain words.
    if (status == document.end() || !status->is_string()) return kWords;
    const std::string shown = printable_ascii(status->get_ref<const std::string&>(), 40);
    return shown.empty() ? kWords : kWords + " (status " + shown + ")";
}
