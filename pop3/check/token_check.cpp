#include "pop3/check/token_check.h"

#include <ctime>
#include <string>

#include "frame/http/http_read.h"
#include "pop3/accounts/mail_options.h"
#include "pop3/accounts/mail_secrets.h"
#include "pop3/accounts/mail_settings.h"
#include "pop3/check/check_outcome.h"
#include "pop3/oauth/token_answer.h"
#include "pop3/oauth/token_timing.h"
#include "pop3/shown/mail_alert.h"
#include "pop3/shown/mail_texts.h"

namespace {

// A token the mail server refused is renewed at once only when it was not
// just obtained: a server that refuses every token is not asked in a loop.
constexpr std::int64_t kFreshTokenSeconds = 60;

void wipe(std::string& text) { wipe_secret(text); }

// The sign-in that waits for the code's exchange hears how it went.
void tell_waiting(OAuthHold& h, bool signedIn, const std::string& words) {
    if (!h.waiting) return;
    if (!signedIn) h.waiting->words = words;
    h.waiting->state.store(signedIn ? SignInWait::State::SignedIn : SignInWait::State::Failed);
    h.waiting.reset();
}

// The entry tells `line` below its count.
void tell_line(Connection& c, const std::string& line) { settle_outcome(c, line); }

std::string display_of(const Connection& c) {
    MailListLock lock;
    return account_display(*c.account);
}

// Nothing can be asked: the tooltip says why; the check is not made.
OAuthStart nothing(Connection& c, const std::string& words) {
    tell_line(c, outcome_line_now(&words));
    return OAuthStart::Nothing;
}

// The grant is gone: "sign in again" on the tooltip and in one alert, and
// no further tries until the user signs in.
void refuse_grant(Connection& c) {
    const std::string display = display_of(c);
    {
        MailListLock lock;
        c.account->protectedRefresh.clear();
        c.oauth->grantRefused = true;
    }
    save_settings();  // the dead grant leaves the file
    const std::string text = sign_in_again_text(display.c_str());
    tell_line(c, text);
    raise_mail_alert("mail", escape_alert_markup(text).c_str(), alert_data_text(-1));
}

// New tokens: the access token replaces the old (wiped), a new refresh
// token is kept protected in the file at once, so that a provider that
// rotates refresh tokens never leaves the file with a used one.
void take_tokens(Connection& c, TokenAnswer& answer) {
    OAuthHold& h = *c.oauth;
    wipe(h.accessToken);
    h.accessToken = std::move(answer.accessToken);
    wipe(answer.accessToken);
    h.obtainedAt = now_seconds();
    h.renewAt = renewal_due_at(h.obtainedAt, answer.expiresIn);
    if (answer.refreshToken.empty()) return;
    std::optional<std::string> stored = protect_for_user(answer.refreshToken);
    wipe(answer.refreshToken);
    if (!stored) return;  // kept for this session; the next sign-in stores one
    {
        MailListLock lock;
        c.account->protectedRefresh = std::move(*stored);
        h.grantRefused = false;
    }
    save_settings();
}

// The answer judged: its tokens taken and the mail check due at once, or
// the refusal told.
ReadOutcome judge_token_answer(Connection& c, bool statusOk) {
    OAuthHold& h = *c.oauth;
    TokenAnswer answer = read_token_answer(h.response.body);
    wipe(h.response.body);
    if (answer.kind == TokenAnswer::Kind::Tokens && statusOk) {
        take_tokens(c, answer);
        tell_waiting(h, true, {});
        make_due_now(c);
        return ReadOutcome::finished();
    }
    if (answer.kind == TokenAnswer::Kind::Tokens) {  // tokens under a refusal are not taken
        wipe(answer.accessToken);
        wipe(answer.refreshToken);
        answer.kind = TokenAnswer::Kind::Unreadable;
    }
    // A refused refresh token is a grant that is gone; a refused code is a
    // sign-in that failed, and whatever grant there was stays.
    if (grant_refused(answer) && !h.forCode) {
        tell_waiting(h, false, token_error_words(answer));
        refuse_grant(c);
        return ReadOutcome::finished();
    }
    std::string words = token_error_words(answer);
    if (answer.kind == TokenAnswer::Kind::Unreadable && !statusOk)
        words =
            "the sign-in server answered " + std::to_string(h.response.status.code) + " " + h.response.status.reason;
    tell_waiting(h, false, words);
    tell_line(c, outcome_line_now(&words));
    return ReadOutcome::finished();
}

ReadOutcome step_outcome(Connection& c, ResponseStep step, bool progressed) {
    switch (step) {
    case ResponseStep::More: return progressed ? ReadOutcome::progressed() : ReadOutcome::waiting();
    case ResponseStep::Complete: return judge_token_answer(c, true);
    case ResponseStep::Refused: break;
    }
    // A refusal's error object (RFC 6749 5.2 answers 400 or 401) says why.
    const int code = c.oauth->response.status.code;
    if (code == 400 || code == 401) return judge_token_answer(c, false);
    return ReadOutcome::failed(c.oauth->response.failure);
}

// The request of this exchange; empty with `why` when it cannot be made.
std::string token_request(Connection& c, const OAuthClient& client, const std::string& code,
                          const std::string& verifier, const std::string& redirectUri,
                          const std::string& protectedRefresh, std::string& why) {
    why = missing_registration_words(client);
    if (!why.empty()) return {};
    const std::optional<HttpsTarget> target = https_target(client.tokenUrl);
    if (!target) {
        why = "the token address is not a plain https address";
        return {};
    }
    std::string body;
    if (!code.empty()) {
        body = code_exchange_body(client, code, verifier, redirectUri);
    } else {
        std::optional<std::string> refresh = unprotect_for_user(protectedRefresh);
        if (!refresh) {
            why = "the saved sign-in cannot be read by this Windows user: sign in again";
            return {};
        }
        body = refresh_body(client, *refresh);
        wipe(*refresh);
    }
    c.serverName = target->host;
    c.port = std::to_string(target->port);
    c.useTls = 1;
    std::string request = token_http_request(*target, body);
    wipe(body);
    return request;
}

}  // namespace

void drop_oauth_hold(Connection& c) {
    if (c.oauth) wipe(c.oauth->accessToken);
    c.oauth.reset();
}

OAuthStart begin_oauth_check(Connection& c) {
    std::string code, verifier, redirectUri, protectedRefresh, failure;
    OAuthClient client;
    bool refused = false;
    {
        MailListLock lock;
        const OAuthProvider provider = account_provider(*c.account);
        if (provider == OAuthProvider::None) {
            drop_oauth_hold(c);
            return OAuthStart::Password;
        }
        if (!c.oauth) c.oauth = std::make_unique<OAuthHold>();
        OAuthHold& h = *c.oauth;
        code = std::move(h.code);
        verifier = std::move(h.verifier);
        redirectUri = std::move(h.redirectUri);
        failure = std::move(h.signInFailure);
        h.code.clear();
        h.signInFailure.clear();
        if (!code.empty()) {
            h.waiting = std::move(h.handedWait);
            h.grantRefused = false;
        }
        protectedRefresh = c.account->protectedRefresh;
        refused = h.grantRefused;
        client = oauth_client(provider, g_oauthOverrides);
    }
    OAuthHold& h = *c.oauth;
    if (code.empty() && !failure.empty()) {
        // A sign-in that failed is told; whatever grant there was stays.
        tell_line(c, outcome_line_now(&failure));
        if (protectedRefresh.empty() && h.accessToken.empty()) return OAuthStart::Nothing;
    }
    if (code.empty() && !h.accessToken.empty() && token_fresh(now_seconds(), h.obtainedAt, h.renewAt))
        return OAuthStart::MailCheck;
    if (code.empty() && protectedRefresh.empty()) {
        const std::string display = display_of(c);
        if (!failure.empty()) return OAuthStart::Nothing;
        tell_line(c, refused ? sign_in_again_text(display.c_str()) : not_signed_in_text(display.c_str()));
        return OAuthStart::Nothing;
    }
    std::string why;
    h.request = token_request(c, client, code, verifier, redirectUri, protectedRefresh, why);
    wipe(code);
    wipe(verifier);
    if (h.request.empty()) {
        tell_waiting(h, false, why);
        return nothing(c, why);
    }
    h.exchanging = true;
    h.forCode = !redirectUri.empty();
    response_reset(h.response);
    // The error object of a refusal is read too (400 invalid_grant).
    h.response.readsRefusedBody = true;
    return OAuthStart::TokenExchange;
}

bool exchanging_token(const Connection& c) { return c.oauth && c.oauth->exchanging; }

bool send_token_request(Connection& c) {
    OAuthHold& h = *c.oauth;
    const bool sent = send_text(c, h.request);
    wipe(h.request);
    return sent;
}

ReadOutcome read_token_response(Connection& c) {
    OAuthHold& h = *c.oauth;
    const HttpReport report = read_http_report(c, h.response, h.line);
    if (report.failure) return ReadOutcome::failed(*report.failure);
    if (report.ended) return step_outcome(c, *report.ended, report.progressed);
    return report.progressed ? ReadOutcome::progressed() : ReadOutcome::waiting();
}

void token_exchange_failed(Connection& c, const std::string& words) {
    if (c.oauth) tell_waiting(*c.oauth, false, words);
}

void end_token_exchange(Connection& c) {
    if (!c.oauth) return;
    OAuthHold& h = *c.oauth;
    if (!h.exchanging) return;
    tell_waiting(h, false, "the token exchange ended without an answer");
    wipe(h.request);
    wipe(h.response.body);
    response_reset(h.response);
    h.line.release();
    h.exchanging = false;
    h.forCode = false;
}

void drop_refused_token(Connection& c) {
    if (!c.oauth) return;
    OAuthHold& h = *c.oauth;
    const bool wasNew = now_seconds() - h.obtainedAt < kFreshTokenSeconds;
    wipe(h.accessToken);
    h.renewAt = 0;
    if (!wasNew) make_due_now(c);
}

std::string_view access_token(const Connection& c) {
    return c.oauth ? std::string_view(c.oauth->accessToken) : std::string_view();
}
