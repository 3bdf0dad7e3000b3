"""The peers of the OAuth 2.0 sign-in: an authorization server on loopback,
a browser that signs in on its pages, and a small client of our own.

The authorization server is the certified npm package oidc-provider in
tests/oauth/authorization_server.mjs, over HTTPS with a certificate of the
test's CA, on a free port. It requires PKCE (S256), signs users in with its
development sign-in and consent pages (the password is checked: a wrong one
gets the form again with "Wrong user name or password."), gives refresh
tokens, introspects and revokes tokens, and takes the Microsoft and Google
mail scopes (MICROSOFT_SCOPE, GOOGLE_SCOPE) as scopes of one resource, the
mail servers. Two clients are registered, both native programs with a
loopback redirect on any port (RFC 8252: `http://127.0.0.1/` and
`http://localhost/` are registered, and the port of a redirect address is
not compared, its path is):
    public_client        Microsoft's kind: no secret
    confidential_client  Google's kind: client_secret sent in the token request
Dovecot asks about tokens as a third client (introspection_client). A
program's redirect address must be http://127.0.0.1:PORT/ or
http://localhost:PORT/ (path "/"); any other path gets the server's error
page ("redirect_uri did not match ...") and no redirect at all (give the
client OAuthClient(..., redirect_uris=[...]) for another one).

A plug-in test:

    with TestCa() as ca, WinePrefixTrust(ca), \\
            AuthorizationServer(ca, access_token_ttl=20) as auth, \\
            DovecotImap(tls=ca.issue("127.0.0.1"), tls_port=..., oauth2=auth) as imap, \\
            WineBrowser(auth.browser_plan()) as browser:
        imap.add_user(auth.user.email)            # a mailbox; no password
        imap.deliver(auth.user.email)
        # pop3.ini: [pop3] oauth_authorize_url=auth.authorize_url,
        #   oauth_token_url=auth.token_url,
        #   oauth_microsoft_client_id=auth.public_client.client_id
        # ... the dialog's "Sign in..." opens the authorization address with
        # ShellExecute; winebrowser starts tests/oauth/browser, which signs
        # in as auth.user and follows the redirect to the plug-in.
        record = browser.wait_record()             # what the browser did
        auth.events("token")                       # the token requests seen
        auth.exchanges()                           # each code's exchange: did its
                                                   # verifier and redirect match?
        auth.revoke(auth.user.login)               # every grant of the user ends

(With access_token_ttl=20 every answer says expires_in 20: a client that
renews some seconds before the end renews often; choose the lifetime with
the plug-in's margin in mind.)

What the server saw, auth.events(kind): one dict per request, "auth" (the
authorization request's parameters: client_id, redirect_uri, state,
code_challenge, code_challenge_method, scope; its redirect "location"),
"auth_resume" (where the browser was sent back to), "token" (grant_type,
code, code_verifier, redirect_uri, refresh_token; the answer's status,
error, access_token, refresh_token, expires_in), "token_revocation",
"introspection" (active, username), "login" (login, ok) and "revoke". The
tokens are there so that a test can look for them where they must not be
(a transcript, pop3.ini); they are worth nothing outside the test.
exchanges() pairs each code exchange with the authorization request the
code came from (verifier_matches, redirect_uri_matches, status, error).
`name="localhost"` gives the server a certificate and addresses for that
name instead of 127.0.0.1.

The browser (WineBrowser) follows a plan: sign in (default), a wrong
password, cancel on the sign-in page, deny on the consent page; and the
redirect followed, sent with a changed state, or asked twice
(browser_plan(action=..., redirect=...); tests/oauth/browser.mjs tells
more). Its record (wait_record()) has the steps, the redirect address and
its HTTP status, the final address and page text, and a second request's
outcome. Chromium trusts the server by the public key of its certificate
only (--ignore-certificate-errors-spki-list), nothing system-wide.

In a Wine prefix, opening an https address runs the HKCR\\https handler,
winebrowser, which runs the first program of HKCU\\Software\\Wine\\WineBrowser
`Browsers` with the whole address. WineBrowser sets both (and puts back what
was there at the end). The prefix is shared by a run's tests and other tests
point the handler at recorder.exe: tests that use WineBrowser take ctest's
RESOURCE_LOCK "wine_https_handler". The plan goes to the browser through the
environment variable VELMORA_BROWSER_PLAN, which Windows programs pass on to
what they start: a DevHost gets it with env=browser.env().

Without Wine, run_browser(address, plan) runs the same browser directly.

Worth knowing in this Wine (8.0):
- A fresh prefix's https handler already is winebrowser (REG_EXPAND_SZ
  `"C:\\windows\\system32\\winebrowser.exe" "%1"`); the tests that use
  recorder.exe change it and leave it so, hence install().
- `rundll32 url.dll,FileProtocolHandler ADDRESS` (ShellExecute underneath)
  hands winebrowser the whole address, `&` and all: 942 characters passed,
  1,035 crashed rundll32 (which part overflows was not found out);
  winebrowser itself took 2,542. Wine's `start` overflows its stack on an
  address of 284 characters or more.
- rundll32 took 10.4 s to open an https address when no Wine program with
  a window had run for some seconds (a new `explorer.exe /desktop` starts
  then), 0.2 s right after another; the browser starts only when it has
  returned. winebrowser run alone took 0.2 s. Not measured: a program
  that already shows windows when it opens the address.
- Chromium asks the redirect listener for /favicon.ico after the page, as
  browsers do: a listener that takes one request sees a second one.
- With redirect="wrong-state" the record's final_url is the address before
  the change (chromium's interception changes it unseen by the page);
  sent_redirect_url is what reached the listener.
"""

import base64
import hashlib
import http.server
import json
import os
import secrets
import shutil
import signal
import ssl
import subprocess
import threading
import time
import urllib.error
import urllib.parse
import urllib.request

from peers import LOOPBACK, Peer, PeerError, _make_workdir, _write

__all__ = [
    "MICROSOFT_SCOPE", "GOOGLE_SCOPE", "OAUTH_DIR", "AuthorizationServer", "OAuthUser", "OAuthClient",
    "PkceClient", "TokenError", "RedirectListener", "WineBrowser", "run_browser", "browser_ready",
    "xoauth2", "oauthbearer",
]

MICROSOFT_SCOPE = ("https://outlook.office.com/IMAP.AccessAsUser.All "
                   "https://outlook.office.com/POP.AccessAsUser.All offline_access")
GOOGLE_SCOPE = "https://mail.google.com/"
MAIL_SCOPES = ["https://outlook.office.com/IMAP.AccessAsUser.All",
               "https://outlook.office.com/POP.AccessAsUser.All", "https://mail.google.com/"]

SOURCE = os.environ.get("VELMORA_SOURCE") or os.path.dirname(
    os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OAUTH_DIR = os.path.join(SOURCE, "tests", "oauth")
BROWSER_WRAPPER = os.path.join(OAUTH_DIR, "browser")


def browser_ready():
    """None when the authorization server and the browser can run here, else
    why not (tools/setup installs what they need)."""
    if shutil.which("node") is None:
        return "node is not installed"
    if not os.path.isdir(os.path.join(OAUTH_DIR, "node_modules", "oidc-provider")):
        return "tests/oauth has no node_modules (tools/setup runs npm ci there)"
    if shutil.which("chromium") is None:
        return "chromium is not installed"
    return None


class OAuthUser:
    def __init__(self, login, password, email=None):
        self.login = login
        self.password = password
        self.email = email or login

    def __repr__(self):
        return f"<OAuthUser {self.login}>"


class OAuthClient:
    """A client registration: its id and, for a confidential one, its secret."""

    def __init__(self, client_id, client_secret=None, redirect_uris=("http://127.0.0.1/", "http://localhost/")):
        self.client_id = client_id
        self.client_secret = client_secret
        self.redirect_uris = list(redirect_uris)

    def as_config(self):
        config = {"client_id": self.client_id, "redirect_uris": self.redirect_uris}
        if self.client_secret:
            config["client_secret"] = self.client_secret
        return config

    def __repr__(self):
        return f"<OAuthClient {self.client_id}>"


def _spki_sha256(cert_path):
    """base64 of the SHA-256 of the certificate's public key, as chromium's
    --ignore-certificate-errors-spki-list takes it."""
    key = subprocess.run(["openssl", "x509", "-in", cert_path, "-noout", "-pubkey"],
                         check=True, capture_output=True).stdout
    der = subprocess.run(["openssl", "pkey", "-pubin", "-outform", "DER"], input=key,
                         check=True, capture_output=True).stdout
    return base64.b64encode(hashlib.sha256(der).digest()).decode()


class AuthorizationServer(Peer):
    """oidc-provider on loopback over HTTPS (see the module's description).

    ca:                 the run's TestCa; the server's certificate is issued
                        by it for `name` (default: the address, as an IP
                        entry), which the server's addresses then use
    users:              OAuthUser list (default: one, work@example.com)
    access_token_ttl:   seconds an access token lives (expires_in)
    refresh_token_ttl:  seconds a refresh token (and the grant) lives
    rotate_refresh_token: a refresh answers with a new refresh token and
                        the old one is spent (Microsoft does so; Google not)
    """

    kind = "oauth-server"

    def __init__(self, ca, users=None, access_token_ttl=20, refresh_token_ttl=3600,
                 rotate_refresh_token=True, public_client=None, confidential_client=None,
                 address=LOOPBACK, port=None, name=None):
        super().__init__(address, port)
        self.ca = ca
        self.name = name or address
        self.certificate = ca.issue(self.name)
        self.users = list(users or [OAuthUser("work@example.com", "Corr3ct-Horse")])
        self.access_token_ttl = access_token_ttl
        self.refresh_token_ttl = refresh_token_ttl
        self.rotate_refresh_token = rotate_refresh_token
        self.public_client = public_client or OAuthClient("velmora-test-public")
        self.confidential_client = confidential_client or OAuthClient(
            "velmora-test-confidential", "not-secret-for-desktop-programs")
        self.introspection_client = OAuthClient("dovecot", secrets.token_urlsafe(18), redirect_uris=())
        self.admin_key = secrets.token_urlsafe(18)
        self.config_path = os.path.join(self.dir, "config.json")
        self.events_path = os.path.join(self.dir, "events.jsonl")

    @property
    def user(self):
        return self.users[0]

    @property
    def issuer(self):
        return f"https://{self.name}:{self.port}"

    @property
    def authorize_url(self):
        return self.issuer + "/auth"

    @property
    def token_url(self):
        return self.issuer + "/token"

    @property
    def introspection_url(self):
        return self.issuer + "/token/introspection"

    @property
    def revocation_url(self):
        return self.issuer + "/token/revocation"

    @property
    def ca_path(self):
        return self.ca.cert_path

    def ssl_context(self):
        """A client context that trusts the run's CA (and checks the name)."""
        return ssl.create_default_context(cafile=self.ca.cert_path)

    def command(self):
        return ["node", os.path.join(OAUTH_DIR, "authorization_server.mjs"), self.config_path]

    def configure(self):
        if shutil.which("node") is None or not os.path.isdir(os.path.join(OAUTH_DIR, "node_modules")):
            raise PeerError(f"{self.kind}: needs node and tests/oauth/node_modules (tools/setup)")
        _write(self.events_path, "", 0o600)
        config = {
            "host": self.host, "port": self.port, "issuer": self.issuer,
            "cert_path": self.certificate.cert_path, "key_path": self.certificate.key_path,
            "events_path": self.events_path,
            "access_token_ttl": self.access_token_ttl, "refresh_token_ttl": self.refresh_token_ttl,
            "rotate_refresh_token": self.rotate_refresh_token,
            "clients": [self.public_client.as_config(), self.confidential_client.as_config()],
            "introspection_client": self.introspection_client.as_config(),
            "users": [{"login": u.login, "password": u.password, "email": u.email} for u in self.users],
            "scopes": MAIL_SCOPES, "mail_resource": "https://mail.velmora.test/",
            "admin_key": self.admin_key, "cookie_key": secrets.token_urlsafe(24),
        }
        _write(self.config_path, json.dumps(config, indent=2), 0o600)

    def _admin(self, method, path, form=None):
        data = urllib.parse.urlencode(form).encode() if form is not None else None
        request = urllib.request.Request(self.issuer + path, data=data, method=method,
                                         headers={"X-Test-Admin": self.admin_key})
        with urllib.request.urlopen(request, context=self.ssl_context(), timeout=10) as answer:
            return answer.read()

    def revoke(self, login=None):
        """Ends every grant of the user (default: the first user): its access
        and refresh tokens stop working at once. Returns how many grants."""
        body = self._admin("POST", "/test/revoke", {"account": login or self.user.login})
        return json.loads(body)["grants"]

    def events(self, kind=None):
        """What the server saw so far, oldest first (see the module's
        description); only those of `kind` when given."""
        with open(self.events_path, encoding="utf-8") as f:
            events = [json.loads(line) for line in f if line.strip()]
        return [e for e in events if kind is None or e.get("kind") == kind]

    def exchanges(self):
        """Each authorization code's exchange at the token endpoint, beside
        the authorization request that the code came from: a list of
        {"authorization": its parameters, "token": the token request's
        parameters, "verifier_matches": S256 of the code_verifier is that
        request's code_challenge, "redirect_uri_matches": both name the same
        redirect address, "status", "error"}. A code the server never gave
        has "authorization" None."""
        requests = {e["params"].get("state"): e["params"] for e in self.events("auth")}
        issued = {}
        for resume in self.events("auth_resume"):
            query = dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(resume.get("location") or "").query))
            if "code" in query:
                issued[query["code"]] = requests.get(query.get("state"))
        result = []
        for event in self.events("token"):
            params = event["params"]
            if params.get("grant_type") != "authorization_code":
                continue
            authorization = issued.get(params.get("code"))
            verifier = params.get("code_verifier", "")
            challenge = base64.urlsafe_b64encode(hashlib.sha256(verifier.encode()).digest()).rstrip(b"=").decode()
            result.append({
                "authorization": authorization, "token": params,
                "verifier_matches": authorization is not None and bool(verifier)
                and authorization.get("code_challenge") == challenge,
                "redirect_uri_matches": authorization is not None
                and authorization.get("redirect_uri") == params.get("redirect_uri"),
                "status": event["status"], "error": event.get("error"),
            })
        return result

    def introspect(self, token):
        """The introspection answer for `token`, as Dovecot gets it."""
        client = self.introspection_client
        request = urllib.request.Request(
            self.introspection_url, data=urllib.parse.urlencode({"token": token}).encode(),
            headers={"Authorization": "Basic " + base64.b64encode(
                f"{client.client_id}:{client.client_secret}".encode()).decode()})
        with urllib.request.urlopen(request, context=self.ssl_context(), timeout=10) as answer:
            return json.loads(answer.read())

    def dovecot_oauth2_settings(self):
        """The lines of Dovecot's oauth2 passdb file that check tokens here."""
        client = self.introspection_client
        url = (f"https://{urllib.parse.quote(client.client_id)}:{urllib.parse.quote(client.client_secret)}"
               f"@{self.name}:{self.port}/token/introspection")
        return (f"introspection_mode = post\nintrospection_url = {url}\nforce_introspection = yes\n"
                f"username_attribute = username\nactive_attribute = active\nactive_value = true\n"
                f"tls_ca_cert_file = {self.ca.cert_path}\n")

    def browser_plan(self, action="sign-in", redirect="follow", user=None, **more):
        """A plan for the browser (see WineBrowser) that signs in as `user`."""
        user = user or self.user
        plan = {"login": user.login, "password": user.password, "action": action, "redirect": redirect,
                "trusted_spki": [_spki_sha256(self.certificate.cert_path)]}
        plan.update(more)
        return plan


class TokenError(RuntimeError):
    """A token endpoint's refusal: `error` is its code (invalid_grant, ...)."""

    def __init__(self, status, answer):
        self.status = status
        self.answer = answer
        self.error = answer.get("error")
        super().__init__(f"{status} {self.error}: {answer.get('error_description')}")


class PkceClient:
    """A native program's side of the authorization code grant with PKCE
    (RFC 7636, S256) and a loopback redirect (RFC 8252), for tests that need
    tokens without the plug-in."""

    def __init__(self, server, client=None, scope=MICROSOFT_SCOPE):
        self.server = server
        self.client = client or server.public_client
        self.scope = scope
        self.state = secrets.token_urlsafe(16)
        self.verifier = secrets.token_urlsafe(48)
        self.redirect_uri = None

    @property
    def challenge(self):
        digest = hashlib.sha256(self.verifier.encode("ascii")).digest()
        return base64.urlsafe_b64encode(digest).rstrip(b"=").decode()

    def authorization_address(self, redirect_uri):
        self.redirect_uri = redirect_uri
        query = {"response_type": "code", "client_id": self.client.client_id, "redirect_uri": redirect_uri,
                 "scope": self.scope, "state": self.state, "code_challenge": self.challenge,
                 "code_challenge_method": "S256"}
        return self.server.authorize_url + "?" + urllib.parse.urlencode(query, quote_via=urllib.parse.quote)

    def _token_request(self, form):
        form = dict(form, client_id=self.client.client_id)
        if self.client.client_secret:
            form["client_secret"] = self.client.client_secret
        request = urllib.request.Request(self.server.token_url, data=urllib.parse.urlencode(form).encode())
        try:
            with urllib.request.urlopen(request, context=self.server.ssl_context(), timeout=10) as answer:
                return json.loads(answer.read())
        except urllib.error.HTTPError as refusal:
            raise TokenError(refusal.code, json.loads(refusal.read() or b"{}")) from None

    def exchange(self, code, verifier=None):
        """The code for tokens: {"access_token", "refresh_token", "expires_in", ...}."""
        return self._token_request({"grant_type": "authorization_code", "code": code,
                                    "redirect_uri": self.redirect_uri,
                                    "code_verifier": verifier or self.verifier})

    def refresh(self, refresh_token):
        return self._token_request({"grant_type": "refresh_token", "refresh_token": refresh_token})


class RedirectListener:
    """A loopback redirect listener as a native program has one: on
    127.0.0.1, a port the system picks, one request on `path`, answered
    with a small page. `query` is that request's parameters."""

    def __init__(self, path="/"):
        self.path = path
        self.query = None
        self.requests = []
        self._arrived = threading.Event()
        listener = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                parsed = urllib.parse.urlsplit(self.path)
                listener.requests.append(self.path)
                if parsed.path != listener.path or listener.query is not None:
                    self.send_error(404)
                    return
                listener.query = dict(urllib.parse.parse_qsl(parsed.query))
                body = b"<!DOCTYPE html><title>Signed in</title><p>Signed in. You can close this page.</p>"
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
                listener._arrived.set()

            def log_message(self, *args):
                pass

        self._server = http.server.ThreadingHTTPServer((LOOPBACK, 0), Handler)
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)

    @property
    def port(self):
        return self._server.server_address[1]

    @property
    def redirect_uri(self):
        return f"http://{LOOPBACK}:{self.port}{self.path}"

    def wait(self, timeout=30.0):
        if not self._arrived.wait(timeout):
            raise TimeoutError(f"no redirect reached {self.redirect_uri} (requests: {self.requests})")
        return self.query

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._server.shutdown()
        self._server.server_close()
        return False


def _plan_file(folder, plan, record_path):
    plan = dict(plan, record_path=record_path)
    path = os.path.join(folder, "plan.json")
    _write(path, json.dumps(plan, indent=2), 0o600)
    return path


def run_browser(address, plan, timeout=90):
    """Runs the browser on the Linux side (no Wine) and returns its record."""
    folder = _make_workdir("browser")
    try:
        record_path = os.path.join(folder, "record.json")
        plan_path = _plan_file(folder, plan, record_path)
        result = subprocess.run([BROWSER_WRAPPER, "--plan", plan_path, address], stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=timeout)
        if not os.path.exists(record_path):
            raise PeerError(f"the browser wrote no record:\n{result.stderr.decode(errors='replace')}")
        with open(record_path, encoding="utf-8") as f:
            return json.load(f)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


HTTPS_HANDLER_KEY = r"HKCR\https\shell\open\command"
WINEBROWSER_KEY = r"HKCU\Software\Wine\WineBrowser"
WINEBROWSER_COMMAND = r'"C:\windows\system32\winebrowser.exe" "%1"'


class WineBrowser:
    """The browser of the project's Wine prefix for as long as the context
    lasts: the prefix's https handler is winebrowser (as in a fresh prefix)
    and winebrowser's first browser is tests/oauth/browser. What was there
    before is put back at the end. The plan reaches the browser through
    VELMORA_BROWSER_PLAN: give the Windows program env() (DevHost(env=...)).
    Each opening of an address writes one record; wait_record() returns it.
    """

    def __init__(self, plan):
        self.folder = _make_workdir("wine-browser")
        self.record_path = os.path.join(self.folder, "record.json")
        self.plan_path = _plan_file(self.folder, plan, self.record_path)
        self._saved = None

    def env(self):
        return {"VELMORA_BROWSER_PLAN": self.plan_path}

    @staticmethod
    def _query(key, value):
        from devhost import wine_run
        args = ["reg", "query", key] + (["/ve"] if value is None else ["/v", value])
        result = wine_run(args)
        if result.returncode != 0:
            return None
        for line in result.stdout.decode("utf-8", "replace").splitlines():
            parts = line.strip().split(None, 2)
            if len(parts) >= 2 and parts[1].startswith("REG_"):
                return (parts[1], parts[2] if len(parts) == 3 else "")
        return None

    def install(self):
        from devhost import wine_reg_add
        self._saved = {(HTTPS_HANDLER_KEY, None): self._query(HTTPS_HANDLER_KEY, None),
                       (WINEBROWSER_KEY, "Browsers"): self._query(WINEBROWSER_KEY, "Browsers")}
        wine_reg_add(HTTPS_HANDLER_KEY, None, WINEBROWSER_COMMAND)
        wine_reg_add(WINEBROWSER_KEY, "Browsers", BROWSER_WRAPPER)

    def remove(self):
        from devhost import wine_reg_add, wine_run
        for (key, value), saved in (self._saved or {}).items():
            if saved is not None:
                wine_reg_add(key, value, saved[1], saved[0])
            elif value is not None:
                wine_run(["reg", "delete", key, "/v", value, "/f"])
        self._saved = None

    def record(self):
        """The browser's record, or None while it has not finished."""
        try:
            with open(self.record_path, encoding="utf-8") as f:
                return json.load(f)
        except FileNotFoundError:
            return None

    def wait_record(self, timeout=60.0):
        deadline = time.monotonic() + timeout
        while (record := self.record()) is None:
            if time.monotonic() >= deadline:
                raise TimeoutError(f"the browser wrote no record to {self.record_path}")
            time.sleep(0.1)
        return record

    def __enter__(self):
        self.install()
        return self

    def stop_browser(self):
        """Ends a browser of this plan that is still running (it writes its
        process id beside its record while it runs)."""
        try:
            with open(self.record_path + ".pid") as f:
                pid = int(f.read().strip())
        except (FileNotFoundError, ValueError):
            return
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            return
        deadline = time.monotonic() + 10.0
        while os.path.exists(self.record_path + ".pid") and time.monotonic() < deadline:
            time.sleep(0.05)

    def __exit__(self, *exc):
        try:
            self.stop_browser()
            self.remove()
        finally:
            shutil.rmtree(self.folder, ignore_errors=True)
        return False


def xoauth2(user, token):
    """The XOAUTH2 initial response (before base64)."""
    return f"user={user}\x01auth=Bearer {token}\x01\x01".encode()


def oauthbearer(user, token, host=LOOPBACK, port=None):
    """The OAUTHBEARER (RFC 7628) initial response (before base64)."""
    fields = f"n,a={user},\x01host={host}\x01" + (f"port={port}\x01" if port else "")
    return f"{fields}auth=Bearer {token}\x01\x01".encode()
