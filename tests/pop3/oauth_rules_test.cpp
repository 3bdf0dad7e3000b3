// The pure rules of OAuth 2.0 sign-in, against the published vectors where
// there are some (FIPS 180-2, RFC 4648, RFC 7636 appendix B, Google's
// XOAUTH2 example) and tables of hostile input otherwise.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "frame/text/base64.h"
#include "pop3/oauth/oauth_provider.h"
#include "pop3/oauth/oauth_requests.h"
#include "pop3/oauth/pkce.h"
#include "pop3/oauth/redirect_request.h"
#include "pop3/oauth/sasl_bearer.h"
#include "pop3/oauth/sha256.h"
#include "pop3/oauth/token_answer.h"
#include "pop3/oauth/token_timing.h"

namespace {

// Writes each digest byte as two lower-case digits, high half first, so a digest can be compared
// with the published text form. Byte 0xe3 splits into 14 and 3 and gives "e3"; a byte below 16
// keeps its leading zero, so 32 bytes make 64 characters.
std::string hex(const Sha256Digest& digest) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (const std::uint8_t byte : digest) {
        out += kHex[byte >> 4];
        out += kHex[byte & 15];
    }
    return out;
}

// SHA-256 pads a message with one marker byte and an 8-byte length up to a multiple of 64. So 55
// bytes still fit one block (55 + 1 + 8 = 64), 56 push the length into a second, 64 need a block
// of padding alone, and 119 is the 55 case one block later (119 + 9 = 128). The million bytes run
// through many blocks.
TEST(Sha256, MatchesTheStandardsVectorsAndEveryPaddingBoundary) {
    const struct {
        std::string input;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    // The failure message names the input's size and not the input, since one case is a million
    // characters long.
    for (const auto& c : cases) EXPECT_EQ(hex(sha256(c.input)), c.digest) << c.input.size() << " bytes";
}

TEST(Base64, EncodesAndDecodesTheRfc4648VectorsAndRefusesMalformedText) {
    const std::pair<const char*, const char*> vectors[] = {{"", ""},
                                                           {"f", "Zg=="},
                                                           {"fo", "Zm8="},
                                                           {"foo", "Zm9v"},
                                                           {"foob", "Zm9vYg=="},
                                                           {"fooba", "Zm9vYmE="},
                                                           {"foobar", "Zm9vYmFy"}};
    // The vectors run through the three remainders of a length divided by 3, which end in two, one
    // or no "=" signs. The empty text must decode to an optional that holds an empty string,
    // because nullopt stands for malformed text.
    for (const auto& [clear, encoded] : vectors) {
        EXPECT_EQ(base64_encode(clear), encoded);
        EXPECT_EQ(base64_decode(encoded), std::optional<std::string>(clear));
    }
    // The plain alphabet would write these two bytes as "+/8=". The URL form puts "-" and "_" for
    // the two signs that mean something in an address and drops the padding.
    EXPECT_EQ(base64url_encode("\xfb\xff"), "-_8");
    // These break one rule or another of the text form: a length that is no multiple of four, too
    // many padding signs, text after padding, padding in front, a foreign sign, a blank.
    for (const char* bad : {"Zg=", "Z===", "Zg=a", "Zm9v!A==", "Zg==Zg==", "=Zg=", "Zm 9"})
        EXPECT_FALSE(base64_decode(bad)) << bad;
}

// Follows one value through sign-in: 32 random bytes become a verifier of 43 characters (256 bits,
// six to a character, no padding), and the challenge is the SHA-256 digest of the verifier's text,
// again in base64url. Hashing the random bytes themselves would give another challenge, which the
// provider could not match with the verifier sent later.
TEST(Pkce, TheVerifierAndChallengeOfRfc7636AppendixB) {
    const unsigned char random[32] = {116, 24,  223, 180, 151, 153, 224, 37,  79, 250, 96, 125, 216, 173, 187, 186,
                                      22,  212, 37,  77,  105, 214, 191, 240, 91, 88,  5,  88,  83,  132, 141, 121};
    // The array has no terminating zero, so the view is given its length.
    const std::string verifier = pkce_verifier(std::string_view(reinterpret_cast<const char*>(random), 32));
    EXPECT_EQ(verifier, "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
    EXPECT_EQ(pkce_challenge(verifier), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    // Sixteen bytes are 128 bits, hence 22 characters without padding. The string is built from a
    // count because a literal would end at its first zero byte.
    EXPECT_EQ(oauth_state(std::string(16, '\0')), "AAAAAAAAAAAAAAAAAAAAAA");
}

// Overrides give the tests fixed client ids, so the expected texts don't depend on what a build
// has compiled in. Only Google gets a secret here, which is why client_secret appears in Google's
// refresh body and not in Microsoft's exchange body.
OAuthClient test_client(OAuthProvider provider) {
    OAuthOverrides overrides;
    overrides.microsoftClientId = "ms-id";
    overrides.googleClientId = "g-id";
    overrides.googleClientSecret = "g-secret";
    return oauth_client(provider, overrides);
}

TEST(SignInRequests, TheAuthorizationAddressCarriesEveryValueEncoded) {
    // The state and the login hint hold "&", "=", "#" and a blank on purpose. Left unencoded, the
    // hint's "&prompt=none" would become a parameter of its own and "#" would cut the query short.
    // A blank must come out as %20.
    const SignInRequest request{redirect_uri(50123), "st&ate=1 #", "E9Mel", "work@example.com&prompt=none"};
    EXPECT_EQ(authorization_url(test_client(OAuthProvider::Microsoft), request),
              "https://login.microsoftonline.com/common/oauth2/v2.0/authorize?response_type=code&client_id=ms-id"
              "&redirect_uri=http%3A%2F%2F127.0.0.1%3A50123%2F"
              "&scope=https%3A%2F%2Foutlook.office.com%2FIMAP.AccessAsUser.All%20https%3A%2F%2Foutlook.office.com%2F"
              "POP.AccessAsUser.All%20offline_access"
              "&state=st%26ate%3D1%20%23&code_challenge=E9Mel&code_challenge_method=S256"
              "&login_hint=work%40example.com%26prompt%3Dnone");
    const std::string google = authorization_url(test_client(OAuthProvider::Google), request);
    // rfind from position 0 can match only at the very start, so the result 0 means "begins with".
    // The closing "&" makes sure that the client id ends there too.
    EXPECT_EQ(google.rfind("https://accounts.google.com/o/oauth2/v2/auth?response_type=code&client_id=g-id&", 0), 0u);
    EXPECT_NE(google.find("&scope=https%3A%2F%2Fmail.google.com%2F&"), std::string::npos);
    // Google hands out a refresh token when asked for offline access by parameter; Microsoft is
    // asked through the offline_access scope above.
    EXPECT_NE(google.find("&access_type=offline&prompt=consent"), std::string::npos);
    // A test server's address that has a query of its own keeps it.
    OAuthOverrides overrides;
    overrides.googleClientId = "g";
    overrides.authorizeUrl = "https://127.0.0.1:8443/auth?tenant=t";
    // The overriding address already has a "?", so the parameters must be joined with "&". A
    // second "?" would become part of the value of tenant.
    EXPECT_EQ(authorization_url(oauth_client(OAuthProvider::Google, overrides), request)
                  .rfind("https://127.0.0.1:8443/auth?tenant=t&response_type=code&", 0),
              0u);
}

TEST(SignInRequests, TheTokenBodiesAndTheirRequest) {
    // In form data a bare "+" reads as a blank, so the code "c+d/e" has to travel as "c%2Bd%2Fe"
    // or the provider would see another code.
    EXPECT_EQ(code_exchange_body(test_client(OAuthProvider::Microsoft), "c+d/e", "verif", "http://localhost:5/"),
              "grant_type=authorization_code&code=c%2Bd%2Fe&redirect_uri=http%3A%2F%2Flocalhost%3A5%2F"
              "&client_id=ms-id&code_verifier=verif");
    EXPECT_EQ(refresh_body(test_client(OAuthProvider::Google), "1//r&t"),
              "grant_type=refresh_token&refresh_token=1%2F%2Fr%26t&client_id=g-id&client_secret=g-secret");
    const std::optional<HttpsTarget> target = https_target("https://127.0.0.1:8443/token?x=1");
    ASSERT_TRUE(target);
    // The target's path keeps its query, and the Host line carries the port 8443. Content-Length
    // counts the body alone, 3 for "a=b", and the body follows the blank line with no line end
    // after it.
    EXPECT_EQ(token_http_request(*target, "a=b"),
              "POST /token?x=1 HTTP/1.1\r\nHost: 127.0.0.1:8443\r\nUser-Agent: Velmora-pop3\r\n"
              "Accept: application/json\r\nAccept-Encoding: identity\r\n"
              "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 3\r\nConnection: close\r\n\r\na=b");
}

// https_target takes an address apart for token_http_request. A missing port becomes 443 and a
// missing path "/", so the request line has a path in either case.
TEST(SignInRequests, OnlyPlainHttpsAddressesAreUsed) {
    const std::optional<HttpsTarget> plain = https_target("https://oauth2.googleapis.com/token");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->host, "oauth2.googleapis.com");
    EXPECT_EQ(plain->port, 443);
    EXPECT_EQ(plain->path, "/token");
    EXPECT_EQ(https_target("https://example.com")->path, "/");
    // Apart from other schemes, an empty host, user names, bracketed hosts and ports outside 1 to
    // 65535 are refused. Blanks and line ends must not pass either: the path is copied into the
    // request line, where a CR LF would start a header line of its own.
    for (const char* bad :
         {"http://example.com/token", "https://", "https://user@example.com/", "https://a:0/", "https://a:70000/",
          "https://a:/", "https://[::1]/", "https://a/b c", "https://a/\r\nX: y", "https://a b/", "ftp://a/"})
        EXPECT_FALSE(https_target(bad)) << bad;
    // This check differs from https_target in what it is asked about: "&" in a query has to pass,
    // while a quote or a blank must not.
    EXPECT_TRUE(openable_https_address("https://login.example.com/auth?a=b&c=d"));
    for (const char* bad : {"http://a/", "https://", "https://a/\" & calc", "https://a/ b", "file:///c:/x"})
        EXPECT_FALSE(openable_https_address(bad)) << bad;
}

TEST(Registration, ABuildWithoutClientIdSaysSoInWords) {
    const OAuthClient none = oauth_client(OAuthProvider::Microsoft, {});
    EXPECT_EQ(none.clientId, built_in_client_id(OAuthProvider::Microsoft));
    // Whether a build has an id of its own is not fixed here, so the wording is checked only if
    // the id is empty. With an id present, missing_registration_words gives an empty text, as for
    // the test client below.
    if (none.clientId.empty()) {
        EXPECT_EQ(missing_registration_words(none),
                  "This build has no Microsoft client id: the packager sets one, or oauth_microsoft_client_id in "
                  "pop3.ini names one (see the README)");
    }
    EXPECT_EQ(missing_registration_words(test_client(OAuthProvider::Google)), "");
    // Keys match in lower case only: "Google" gives no provider. provider_key is the way back from
    // a provider to its key.
    EXPECT_EQ(provider_from_key("google"), OAuthProvider::Google);
    EXPECT_FALSE(provider_from_key("Google"));
    EXPECT_EQ(provider_key(OAuthProvider::Microsoft), "microsoft");
}

TEST(TokenAnswer, ReadsTokensAndErrors) {
    const TokenAnswer tokens = read_token_answer(
        R"({"access_token":"at-1","token_type":"Bearer","expires_in":3599,"refresh_token":"rt-1","scope":"x"})");
    ASSERT_EQ(tokens.kind, TokenAnswer::Kind::Tokens);
    EXPECT_EQ(tokens.accessToken, "at-1");
    EXPECT_EQ(tokens.refreshToken, "rt-1");
    EXPECT_EQ(tokens.expiresIn, 3599);
    // The lifetime may come as a number or as text holding one, and the token type matches in any
    // case. A renewal may leave out the refresh token; the field is then empty, which a caller
    // must not take for a new token to store.
    const TokenAnswer renewal = read_token_answer(R"({"access_token":"at-2","token_type":"bearer","expires_in":"60"})");
    ASSERT_EQ(renewal.kind, TokenAnswer::Kind::Tokens);
    EXPECT_EQ(renewal.refreshToken, "");
    EXPECT_EQ(renewal.expiresIn, 60);
    const TokenAnswer revoked =
        read_token_answer(R"({"error":"invalid_grant","error_description":"grant request is invalid\r\n<b>"})");
    EXPECT_TRUE(grant_refused(revoked));
    // The description's CR and LF each turn into a blank, hence the two blanks before "<b>". The
    // markup stays as it is at this stage. Of the two errors tried, only invalid_grant counts as a
    // refused grant; invalid_client does not.
    EXPECT_EQ(token_error_words(revoked), "the sign-in server refused: invalid_grant (grant request is invalid  <b>)");
    EXPECT_FALSE(grant_refused(read_token_answer(R"({"error":"invalid_client"})")));
}

// A token of the wrong JSON type counts as missing, while an empty one or one with blanks or
// control characters is unusable. Such a token could not be sent: bearer_initial_response
// separates its fields with the byte 0x01, so a token holding that byte would end its own field
// early.
TEST(TokenAnswer, RefusesWhatIsNoUsableAnswer) {
    const struct {
        const char* body;
        const char* reason;
    } cases[] = {
        {"", "the answer is not a JSON object"},
        {"[1]", "the answer is not a JSON object"},
        {"{\"access_token\":\"a\"", "the answer is not a JSON object"},
        {"{}", "the answer holds no access token"},
        {R"({"access_token":7})", "the answer holds no access token"},
        {R"({"access_token":""})", "the answer's access token is not a usable token"},
        {R"({"access_token":"a b"})", "the answer's access token is not a usable token"},
        {R"({"access_token":"a\u0001"})", "the answer's access token is not a usable token"},
        {R"({"access_token":"a","token_type":"mac"})", "the answer's token is not a bearer token"},
        {R"({"access_token":"a","refresh_token":"r\nX"})", "the answer's refresh token is not a usable token"},
    };
    for (const auto& c : cases) {
        const TokenAnswer answer = read_token_answer(c.body);
        EXPECT_EQ(answer.kind, TokenAnswer::Kind::Unreadable) << c.body;
        EXPECT_EQ(answer.reason, c.reason) << c.body;
    }
    // The length 21 is the object's 20 characters and the zero byte after them. Without it the
    // view would stop before the zero and the answer would read as a good one.
    EXPECT_EQ(read_token_answer(std::string_view("{\"access_token\":\"a\"}\0", 21)).reason,
              "the answer holds a NUL byte");
    // A negative or absurd lifetime is not believed: the assumed one applies.
    EXPECT_FALSE(read_token_answer(R"({"access_token":"a","expires_in":-5})").expiresIn);
    // Text that is not a number to its end leaves the lifetime unset, unlike "60" above.
    // renewal_due_at then counts with kAssumedLifetime.
    EXPECT_FALSE(read_token_answer(R"({"access_token":"a","expires_in":"9x"})").expiresIn);
}

TEST(RedirectRequest, TheOneGetWithCodeAndState) {
    const std::string head = "GET /?code=c%2B1+2&state=S1&iss=https%3A%2F%2Fx HTTP/1.1\r\nHost: localhost:5\r\n\r\n";
    // The head's end is the position just after the blank line, here the whole text. Without a
    // blank line there is no value, as the last check of this test shows, and more has to be read
    // first.
    ASSERT_EQ(redirect_head_end(head), head.size());
    const RedirectRequest request = read_redirect_request(head, kRedirectPath, "S1");
    ASSERT_EQ(request.kind, RedirectRequest::Kind::Code);
    // "%2B" decodes to "+" and a bare "+" to a blank, so "c%2B1+2" becomes "c+1 2". The unknown
    // parameter iss is passed over.
    EXPECT_EQ(request.code, "c+1 2");
    const RedirectRequest denied = read_redirect_request(
        "GET /?error=access_denied&error_description=No%0Athanks&state=S1 HTTP/1.1\n\n", kRedirectPath, "S1");
    ASSERT_EQ(denied.kind, RedirectRequest::Kind::ProviderError);
    EXPECT_EQ(denied.error, "access_denied");
    // Bare line feeds end this head as well. The encoded line feed in the description turns into a
    // blank, so the words stay on one line.
    EXPECT_EQ(denied.errorDescription, "No thanks");
    // Browsers ask for an icon by themselves. That gets a kind of its own and not Refused, so it
    // can be told apart from a bad answer to the sign-in.
    EXPECT_EQ(read_redirect_request("GET /favicon.ico HTTP/1.1\r\n\r\n", kRedirectPath, "S1").kind,
              RedirectRequest::Kind::OtherPath);
    EXPECT_FALSE(redirect_head_end("GET /?code=1 HTTP/1.1\r\nHost: x\r\n"));
}

// The state must match whole: "S" is refused where "S1" is expected, and so is a missing one. An
// error answer has to carry it too, or any page could end a sign-in. A repeated parameter is
// refused outright, since it would be unclear which value counts.
TEST(RedirectRequest, RefusesWhatIsNotThisSignInsAnswer) {
    const struct {
        const char* head;
        const char* refusal;
    } cases[] = {
        {"GET /?code=c&state=S2 HTTP/1.1\r\n\r\n", "the answer's state does not belong to this sign-in"},
        {"GET /?code=c HTTP/1.1\r\n\r\n", "the answer's state does not belong to this sign-in"},
        {"GET /?code=c&state=S HTTP/1.1\r\n\r\n", "the answer's state does not belong to this sign-in"},
        {"GET /?error=x&state=S2 HTTP/1.1\r\n\r\n", "the answer's state does not belong to this sign-in"},
        {"GET /?code=c&state=S1&state=S2 HTTP/1.1\r\n\r\n", "the request repeats a parameter"},
        {"GET /?code=c&code=d&state=S1 HTTP/1.1\r\n\r\n", "the request repeats a parameter"},
        {"GET /?state=S1 HTTP/1.1\r\n\r\n", "the answer holds no code"},
        {"GET /?code=&state=S1 HTTP/1.1\r\n\r\n", "the answer holds no code"},
        {"GET /?code=%zz&state=S1 HTTP/1.1\r\n\r\n", "the request's parameters are malformed"},
        {"GET /?code=%00&state=S1 HTTP/1.1\r\n\r\n", "the request's parameters are malformed"},
        {"GET /?code=%4&state=S1 HTTP/1.1\r\n\r\n", "the request's parameters are malformed"},
        {"POST /?code=c&state=S1 HTTP/1.1\r\n\r\n", "the request is not a GET"},
        {"GET /?code=c&state=S1 HTTP/2\r\n\r\n", "the request line is malformed"},
        {"GET /?code=c&state=S1\r\n\r\n", "the request line is malformed"},
        {"GET /?code=\x01&state=S1 HTTP/1.1\r\n\r\n", "the request line is malformed"},
        {"GET", "the request is incomplete"},
    };
    for (const auto& c : cases) {
        const RedirectRequest request = read_redirect_request(c.head, kRedirectPath, "S1");
        EXPECT_EQ(request.kind, RedirectRequest::Kind::Refused) << c.head;
        EXPECT_EQ(request.refusal, c.refusal) << c.head;
    }
    // One byte over the limit is enough. This text has no line end either, so the reason shows
    // that the length is judged before completeness, which "GET" fails above.
    EXPECT_EQ(read_redirect_request(std::string(kMaxRedirectHead + 1, 'G'), kRedirectPath, "S1").refusal,
              "the request is too long");
}

TEST(RedirectRequest, TheAnswerPageTellsTheOutcomeEscaped) {
    EXPECT_EQ(signed_in_words("work@example.com"),
              "Velmora is signed in to work@example.com. You can close this page.");
    // The account's name and the reason can hold any characters, so the five that matter in HTML
    // must reach the page as entities. The status 400 goes into the first line of the answer.
    const std::string page = redirect_answer(400, not_signed_in_words("a<b>@x", "access_denied (\"no\" & 'never')"));
    EXPECT_EQ(page.rfind("HTTP/1.1 400 Bad Request\r\nContent-Type: text/html; charset=windows-1252\r\n", 0), 0u);
    EXPECT_NE(page.find("<p>Velmora could not sign in to a&lt;b&gt;@x: access_denied (&quot;no&quot; &amp; "
                        "&#39;never&#39;). You can close this page.</p>"),
              std::string::npos);
    // The 4 skips the CR LF CR LF after the headers. The line end in the searched text keeps a
    // longer number from matching by its first digits.
    const std::size_t bodyStart = page.find("\r\n\r\n") + 4;
    EXPECT_NE(page.find("Content-Length: " + std::to_string(page.size() - bodyStart) + "\r\n"), std::string::npos);
}

TEST(SaslBearer, TheInitialResponsesOfBothMechanisms) {
    EXPECT_EQ(bearer_initial_response(BearerMechanism::XOAuth2, "someuser@example.com",
                                      "ya29.vF9dft4qmTc2Nvb3RlckBhdHRhdmlzdGEuY29tCg"),
              "dXNlcj1zb21ldXNlckBleGFtcGxlLmNvbQFhdXRoPUJlYXJlciB5YTI5LnZGOWRmdDRxbVRjMk52YjNSbGNrQmhkSFJoZG1semRHRXVZ"
              "Mjl0Q2cBAQ==");
    // A comma separates the parts before the first 0x01, so "=" and "," in a user name are written
    // "=3D" and "=2C". The expected literal is split after \x01 because the "a" of "auth" would
    // otherwise be read as a further hex digit.
    EXPECT_EQ(base64_decode(bearer_initial_response(BearerMechanism::OAuthBearer, "us=er,x@example.com", "tok")),
              std::optional<std::string>("n,a=us=3Der=2Cx@example.com,\x01"
                                         "auth=Bearer tok\x01\x01"));
    // After an error challenge the server waits for one more line before its final refusal.
    // XOAUTH2 takes an empty line, OAUTHBEARER a short fixed one.
    EXPECT_EQ(bearer_error_response(BearerMechanism::XOAuth2), "\r\n");
    EXPECT_EQ(bearer_error_response(BearerMechanism::OAuthBearer), "AQ==\r\n");
    // XOAUTH2 wins where the server offers both; with neither there is no value and so nothing to
    // send.
    EXPECT_EQ(chosen_mechanism(true, true), BearerMechanism::XOAuth2);
    EXPECT_EQ(chosen_mechanism(false, true), BearerMechanism::OAuthBearer);
    EXPECT_FALSE(chosen_mechanism(false, false));
}

TEST(SaslBearer, TheServersErrorChallengeInWords) {
    EXPECT_EQ(bearer_challenge_words(
                  "eyJzdGF0dXMiOiI0MDEiLCJzY2hlbWVzIjoiQmVhcmVyIiwic2NvcGUiOiJodHRwczovL21haWwuZ29vZ2xlLmNvbS8ifQ=="),
              "the server refused the access token (status 401)");
    EXPECT_EQ(bearer_challenge_words(base64_encode(R"({"status":"invalid_token"})")),
              "the server refused the access token (status invalid_token)");
    // The status is told only if the challenge decodes to a JSON object whose status is text. An
    // array, a number, text that is not base64 and an empty challenge all fall back to the bare
    // sentence.
    for (const std::string& bad :
         {std::string("not base64!"), base64_encode("[1]"), base64_encode("{\"status\":4}"), std::string()})
        EXPECT_EQ(bearer_challenge_words(bad), "the server refused the access token") << bad;
}

TEST(TokenTiming, RenewsShortlyBeforeTheLifetimeEnds) {
    // Renewal comes 300 seconds before the end of an hour's token, thus at 4300. For a lifetime of
    // 40 seconds that margin would put it before the token was obtained, so it shrinks to 10 and
    // renewal falls at 1030. A lifetime of 0 is due at once.
    EXPECT_EQ(renewal_due_at(1000, 3600), 1000 + 3600 - 300);
    EXPECT_EQ(renewal_due_at(1000, 40), 1000 + 40 - 10);
    EXPECT_EQ(renewal_due_at(1000, std::nullopt), 1000 + kAssumedLifetime - 300);
    EXPECT_EQ(renewal_due_at(1000, 0), 1000);
    // The arguments are now, the time obtained and the time due. A token is fresh from the second
    // it was obtained up to, but not including, the second it is due.
    EXPECT_TRUE(token_fresh(1029, 1000, 1030));
    EXPECT_FALSE(token_fresh(1030, 1000, 1030));
    EXPECT_FALSE(token_fresh(999, 1000, 1030));  // the clock was set back
}

}  // namespace
