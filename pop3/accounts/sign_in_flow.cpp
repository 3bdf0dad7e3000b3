#include "pop3/accounts/sign_in_flow.h"

#include <winsock2.h>
#include <ws2tcpip.h>
// winsock2.h before windows.h.
#include <windows.h>
#include <bcrypt.h>
#include <objbase.h>
#include <shellapi.h>

#include <atomic>
#include <memory>
#include <string>

#include "frame/engine/worker_thread.h"
#include "pop3/accounts/mail_connection.h"
#include "pop3/accounts/mail_options.h"
#include "pop3/accounts/mail_secrets.h"
#include "pop3/oauth/oauth_requests.h"
#include "pop3/oauth/pkce.h"
#include "pop3/oauth/redirect_request.h"

namespace {

// The browser's request arrives at once after its connect; one that takes
// longer than this is given up.
constexpr DWORD kRequestMs = 10000;
// How long the browser's page waits for the code's exchange to end.
constexpr DWORD kExchangeMs = 60000;
// The thread looks at its stop flag this often while it waits.
constexpr long kPollMs = 200;

struct Flow {
    std::string address;  // the account's key
    std::string username;
    std::string url;
    std::string state;
    std::string verifier;
    std::string redirectUri;
    SOCKET listener = INVALID_SOCKET;
    HANDLE thread = nullptr;
    std::atomic<bool> stop{false};
};

// The host's thread alone starts and ends flows.
std::unique_ptr<Flow> g_flow;

bool random_bytes(std::string& bytes, std::size_t count) {
    bytes.assign(count, '\0');
    return BCRYPT_SUCCESS(BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(bytes.data()), static_cast<ULONG>(count),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

void close_socket(SOCKET& s) {
    if (s == INVALID_SOCKET) return;
    closesocket(s);
    s = INVALID_SOCKET;
}

// A listener on 127.0.0.1 on a port the system picks; the port, or 0.
std::uint16_t open_listener(SOCKET& s) {
    s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    int length = sizeof address;
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(s, 4) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close_socket(s);
        return 0;
    }
    return ntohs(address.sin_port);
}

// Whether `s` is readable within `ms`.
bool readable_within(SOCKET s, long ms) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval wait{ms / 1000, (ms % 1000) * 1000};
    return select(0, &set, nullptr, nullptr, &wait) == 1;
}

// The connection's outcome for the worker: the code handed over, or the
// words of a failed sign-in; the check becomes due at once.
void hand_over(const Flow& flow, const std::string* code, const std::shared_ptr<SignInWait>& wait,
               const std::string& failure) {
    {
        MailListLock lock;
        Connection* c = find_connection_by_address(flow.address.c_str());
        if (!is_found(c)) return;
        if (!c->oauth) c->oauth = std::make_unique<OAuthHold>();
        if (code != nullptr) {
            c->oauth->code = *code;
            c->oauth->verifier = flow.verifier;
            c->oauth->redirectUri = flow.redirectUri;
            c->oauth->handedWait = wait;
        } else {
            c->oauth->signInFailure = failure;
        }
        make_check_due(*c);
    }
    worker_wake();
}

void send_page(SOCKET s, int status, const std::string& words) {
    const std::string page = redirect_answer(status, words);
    send(s, page.data(), static_cast<int>(page.size()), 0);
    shutdown(s, SD_SEND);
}

// The head of the browser's request, within its bound and time.
std::string read_head(const Flow& flow, SOCKET s) {
    std::string head;
    const ULONGLONG end = GetTickCount64() + kRequestMs;
    while (!flow.stop.load() && GetTickCount64() < end && head.size() <= kMaxRedirectHead) {
        if (!readable_within(s, kPollMs)) continue;
        char block[1024];
        const int n = recv(s, block, sizeof block, 0);
        if (n <= 0) break;
        head.append(block, static_cast<std::size_t>(n));
        if (const std::optional<std::size_t> whole = redirect_head_end(head)) {
            head.resize(*whole);
            break;
        }
    }
    return head;
}

// Waits for the worker to exchange the code; the words of a failure.
bool exchanged(const Flow& flow, const SignInWait& wait, std::string& words) {
    const ULONGLONG end = GetTickCount64() + kExchangeMs;
    while (!flow.stop.load() && GetTickCount64() < end) {
        const SignInWait::State state = wait.state.load();
        if (state == SignInWait::State::SignedIn) return true;
        if (state == SignInWait::State::Failed) {
            words = wait.words;
            return false;
        }
        Sleep(50);
    }
    words = "the token exchange did not end in time";
    return false;
}

enum class Served { KeepListening, Done };

// One accepted connection: a request on another path is answered 404 and
// the listener goes on; the redirect ends the sign-in whatever it holds.
Served serve(Flow& flow, SOCKET s) {
    const std::string head = read_head(flow, s);
    // A connection that brings no request (a browser's spare connection, a
    // port probe) is no answer: the listener goes on.
    if (head.empty()) return Served::KeepListening;
    const RedirectRequest request = read_redirect_request(head, kRedirectPath, flow.state);
    if (request.kind == RedirectRequest::Kind::OtherPath) {
        send_page(s, 404, "Not found.");
        return Served::KeepListening;
    }
    // Exactly one request on the redirect path: a second one finds no listener.
    close_socket(flow.listener);
    if (request.kind == RedirectRequest::Kind::Refused) {
        send_page(s, 400, not_signed_in_words(flow.username, request.refusal));
        hand_over(flow, nullptr, nullptr, "the sign-in was refused: " + request.refusal);
        return Served::Done;
    }
    if (request.kind == RedirectRequest::Kind::ProviderError) {
        std::string why = request.error;
        if (!request.errorDescription.empty()) why += " (" + request.errorDescription + ")";
        send_page(s, 400, not_signed_in_words(flow.username, why));
        hand_over(flow, nullptr, nullptr, "the provider did not sign in: " + why);
        return Served::Done;
    }
    auto wait = std::make_shared<SignInWait>();
    hand_over(flow, &request.code, wait, {});
    std::string words;
    if (exchanged(flow, *wait, words))
        send_page(s, 200, signed_in_words(flow.username));
    else
        send_page(s, 400, not_signed_in_words(flow.username, words));
    return Served::Done;
}

DWORD WINAPI flow_thread(void* argument) {
    Flow& flow = *static_cast<Flow*>(argument);
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    // The shell's default handler for https: the user's browser.
    const auto opened =
        reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, "open", flow.url.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (opened <= 32) {
        hand_over(flow, nullptr, nullptr, "the browser could not be started for the sign-in");
        close_socket(flow.listener);
    }
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(checked_sign_in_seconds(g_signInSeconds)) * 1000;
    while (flow.listener != INVALID_SOCKET && !flow.stop.load()) {
        if (GetTickCount64() >= end) {
            close_socket(flow.listener);
            hand_over(flow, nullptr, nullptr, "the sign-in timed out: the browser brought no answer in time");
            break;
        }
        if (!readable_within(flow.listener, kPollMs)) continue;
        SOCKET s = accept(flow.listener, nullptr, nullptr);
        if (s == INVALID_SOCKET) continue;
        const Served served = serve(flow, s);
        closesocket(s);
        if (served == Served::Done) break;
    }
    close_socket(flow.listener);
    wipe_secret(flow.verifier);
    if (SUCCEEDED(com)) CoUninitialize();
    return 0;
}

}  // namespace

void end_sign_in() {
    if (!g_flow) return;
    g_flow->stop.store(true);
    if (g_flow->thread != nullptr) {
        // The thread looks at its flag every kPollMs; the browser's start may
        // take longer. A thread that does not end keeps its flow.
        if (WaitForSingleObject(g_flow->thread, 10000) != WAIT_OBJECT_0) {
            CloseHandle(g_flow->thread);
            g_flow.release();
            return;
        }
        CloseHandle(g_flow->thread);
    }
    close_socket(g_flow->listener);
    g_flow.reset();
}

bool start_sign_in(const char* address, std::string& words) {
    end_sign_in();
    auto flow = std::make_unique<Flow>();
    OAuthClient client;
    {
        MailListLock lock;
        const MailAccount* account = address != nullptr ? find_account(address) : nullptr;
        if (account == nullptr || !is_found(account) || account->deleted != 0) {
            words = "The account is not known.";
            return false;
        }
        if (account_provider(*account) == OAuthProvider::None) {
            words = "The account signs in with a password.";
            return false;
        }
        client = oauth_client(account_provider(*account), g_oauthOverrides);
        flow->address = account->address;
        flow->username = account->username.empty() ? account->address : account->username;
    }
    words = missing_registration_words(client);
    if (!words.empty()) {
        words += ".";
        return false;
    }
    std::string verifierBytes, stateBytes;
    if (!random_bytes(verifierBytes, kVerifierRandomBytes) || !random_bytes(stateBytes, kStateRandomBytes)) {
        words = "The system gave no random numbers for the sign-in.";
        return false;
    }
    flow->verifier = pkce_verifier(verifierBytes);
    flow->state = oauth_state(stateBytes);
    wipe_secret(verifierBytes);
    const std::uint16_t port = open_listener(flow->listener);
    if (port == 0) {
        words = "The sign-in could not listen on 127.0.0.1 for the browser's answer.";
        return false;
    }
    flow->redirectUri = redirect_uri(port);
    flow->url =
        authorization_url(client, {flow->redirectUri, flow->state, pkce_challenge(flow->verifier), flow->username});
    if (!openable_https_address(flow->url)) {
        close_socket(flow->listener);
        words = "The sign-in address is not an https address the browser can be given.";
        return false;
    }
    flow->thread = CreateThread(nullptr, 0, flow_thread, flow.get(), 0, nullptr);
    if (flow->thread == nullptr) {
        close_socket(flow->listener);
        words = "The sign-in could not start.";
        return false;
    }
    g_flow = std::move(flow);
    return true;
}
