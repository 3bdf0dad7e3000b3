"""OAuth 2.0 sign-in from end to end: pop3.dll in the development host
inside Wine, oidc-provider on loopback as the authorization server, Dovecot
checking each token by introspection, and the sign-in filled in chromium,
which the Wine prefix's https handler starts when the plug-in opens the
authorization page. Signed in through the account dialog (IMAP) and through
the entry's menu (POP3); the count shown; kept past the access token's
lifetime without the browser; a revoked grant gives "sign in again" once; a
wrong state and a second request to the redirect port are refused; the
listener is gone after the sign-in; no token in the transcript and none in
clear in pop3.ini."""

import json
import re
import socket
import tempfile
import time
import unittest
import urllib.parse

from mail_fixture import Account, mail_host, read_pop3_ini, wait_until, write_pop3_ini
from oauth_peers import AuthorizationServer, PkceClient, WineBrowser, browser_ready, run_browser
from peers import Dovecot, DovecotImap
from tls_certificates import PrefixTrustedTestCase
from window_checks import dialog_of, probe

CAPTION = "POP3 Account Details"
DIALOG = f'"dialog:{CAPTION}"'
PAGE = "page:POP-3"
PORT, TLS_CHOICE, SERVER_TYPE, SIGN_IN, SIGN_IN_NOW, SIGN_IN_NOTE = 1005, 1012, 1013, 1014, 1015, 1016
ADDRESS = "work@example.com"


def tooltips(host):
    return [r["tooltip"] for r in host.records() if r.get("what") == "listUpdateTooltip"]


def alerts(host):
    return [a["text"] for a in host.calls("systraySetAlert")]


def refused(port):
    """Whether nothing listens on 127.0.0.1:port."""
    try:
        socket.create_connection(("127.0.0.1", port), timeout=2).close()
        return False
    except OSError:
        return True


@unittest.skipIf(browser_ready(), browser_ready())
class OAuthSignIn(PrefixTrustedTestCase):

    def setUp(self):
        self.settings = tempfile.mkdtemp(prefix="velmora-oauth-")

    def server(self, **kwargs):
        auth = AuthorizationServer(self.ca, **kwargs).start()
        self.addCleanup(auth.cleanup)
        return auth

    def oauth_keys(self, auth):
        return {"oauth_microsoft_client_id": auth.public_client.client_id,
                "oauth_authorize_url": auth.authorize_url, "oauth_token_url": auth.token_url}

    def signed_out_host(self, auth, browser, port=1, **keys):
        """The host with one Microsoft account never signed in, once its
        tooltip says so; `keys` add to or replace the [pop3] OAuth keys."""
        write_pop3_ini(self.settings, [Account(ADDRESS, username=ADDRESS, port=port, use_tls=1, display="Work",
                                               oauth_provider="microsoft")], **dict(self.oauth_keys(auth), **keys))
        host = mail_host(self.settings, env=browser.env()).start()
        self.addCleanup(host.cleanup)
        host.wait_for(r'"what":"listUpdateTooltip".*not signed in', timeout=30)
        return host

    def browser(self, auth, **plan):
        browser = WineBrowser(auth.browser_plan(**plan))
        browser.install()
        self.addCleanup(browser.__exit__, None, None, None)
        return browser

    def assert_no_token_in_the_clear(self, host, auth):
        """No access or refresh token the server gave out is in the
        transcript, the host's output or any file of the settings folder."""
        tokens = [e[k] for e in auth.events("token") for k in ("access_token", "refresh_token") if e.get(k)]
        tokens += [e["params"][k] for e in auth.events("token") for k in ("code", "refresh_token", "code_verifier")
                   if e.get("params", {}).get(k)]
        self.assertTrue(tokens)
        transcript = "\n".join(r["_line"] for r in host.records())
        files = ""
        for name in ("pop3.ini",):
            with open(f"{self.settings}/{name}", "rb") as f:
                files += f.read().decode("cp1252", "replace")
        for token in tokens:
            self.assertNotIn(token, transcript)
            self.assertNotIn(token, host.output())
            self.assertNotIn(token, files)

    def test_imap_signed_in_through_the_dialog(self):
        auth = self.server()
        imap = DovecotImap(tls=self.ca.issue("127.0.0.1"), oauth2=auth).start()
        self.addCleanup(imap.cleanup)
        imap.add_user(ADDRESS)
        imap.deliver(ADDRESS)
        imap.deliver(ADDRESS)
        browser = self.browser(auth, redirect="twice")
        write_pop3_ini(self.settings, [], **self.oauth_keys(auth))
        host = mail_host(self.settings, env=browser.env()).start()
        self.addCleanup(host.cleanup)
        host.run("prefs-show POP-3")
        host.run(f"click {PAGE} 1001")
        dialog = dialog_of(host, CAPTION)
        field = lambda control: probe("text", dialog, str(control)).rstrip("\n")
        probe("choose", dialog, str(SERVER_TYPE), "1")
        probe("choose", dialog, str(SIGN_IN), "1")
        # The provider's server, TLS and its port, the password field off,
        # and a client id from the file: nothing is missing.
        self.assertEqual((field(1004), field(PORT), field(TLS_CHOICE)), ("outlook.office365.com", "993", "TLS"))
        self.assertEqual(probe("enabled", dialog, "1003").strip(), "0")
        self.assertEqual(field(SIGN_IN_NOTE), "")
        for control, text in [(1002, ADDRESS), (1009, "Work"), (1010, ADDRESS), (1004, "127.0.0.1"),
                              (PORT, str(imap.tls_port))]:
            probe("set-text", dialog, str(control), text)
        probe("choose", dialog, str(TLS_CHOICE), "1")  # a port of its own: TLS chosen again
        host.run(f"click {DIALOG} {SIGN_IN_NOW}")
        record = browser.wait_record(timeout=90)
        self.assertEqual(record.get("redirect_status"), 200, json.dumps(record, indent=1))
        self.assertEqual(record["page_text"].strip(), f"Velmora is signed in to {ADDRESS}. You can close this page.")
        host.wait_for(r'"what":"listUpdateText".*"text":"Work \(2\)"', timeout=30)
        # One request on the redirect path, then no listener.
        redirect = urllib.parse.urlsplit(record["redirect_url"])
        self.assertEqual((redirect.hostname, redirect.path), ("127.0.0.1", "/"))
        self.assertNotIn("status", record["second_request"])
        self.assertTrue(refused(redirect.port))
        # PKCE S256 and the code's exchange with its verifier.
        asked = auth.events("auth")[-1]["params"]
        self.assertEqual(asked["code_challenge_method"], "S256")
        self.assertEqual(auth.events("token")[-1]["params"]["grant_type"], "authorization_code")
        self.assertRegex(imap.logs(), rf"imap-login: Info: Login: user=<{re.escape(ADDRESS)}>, method=XOAUTH2.*TLS")
        host.run("prefs-ok")
        host.finish()
        sections = {dict(keys).get("address"): dict(keys) for _, keys in read_pop3_ini(self.settings)[0]}
        saved = sections[ADDRESS]
        self.assertEqual((saved["auth"], saved["oauth_provider"], saved.get("password")), ("oauth2", "microsoft", None))
        self.assertRegex(saved["oauth_refresh"], r"^[A-Za-z0-9+/]+=*$")
        self.assert_no_token_in_the_clear(host, auth)

    def test_pop3_signed_in_from_the_menu_renewed_and_revoked(self):
        ttl = 20
        auth = self.server(access_token_ttl=ttl)
        pop = Dovecot(tls=self.ca.issue("127.0.0.1"), oauth2=auth).start()
        self.addCleanup(pop.cleanup)
        pop.add_user(ADDRESS)
        pop.deliver(ADDRESS)
        browser = self.browser(auth)
        # Never signed in: the tooltip says so and the menu offers the sign-in.
        host = self.signed_out_host(auth, browser, port=pop.port)
        host.send("menu-open Work")
        wait_until(lambda: any("Sign in..." in [i["label"] for i in r.get("items", [])]
                               for r in host.calls("menu-open")), what="the Sign in... item")
        host.send('menu Work "Sign in..."')
        record = browser.wait_record(timeout=90)
        self.assertEqual(record.get("redirect_status"), 200, json.dumps(record, indent=1))
        host.wait_for(r'"what":"listUpdateText".*"text":"Work \(1\)"', timeout=30)

        # Past the access token's lifetime a check renews it with the
        # refresh token: no browser, one token request.
        time.sleep(ttl + 1)
        pop.deliver(ADDRESS)
        host.send('menu Work "Check for mail now!"')
        host.wait_for(r'"what":"listUpdateText".*"text":"Work \(2\)"', timeout=30)
        grants = [e["params"]["grant_type"] for e in auth.events("token")]
        self.assertEqual(grants, ["authorization_code", "refresh_token"])
        self.assertEqual(len(auth.events("auth")), 1)
        self.assertGreaterEqual(len(re.findall(r"pop3-login: Info: Login: user=<[^>]+>, method=XOAUTH2", pop.logs())), 2)

        # The grant revoked: once the token runs out, "sign in again", one
        # alert, and no further token requests.
        self.assertGreaterEqual(auth.revoke(), 1)
        time.sleep(ttl + 1)
        host.send('menu Work "Check for mail now!"')
        host.wait_for(r'"what":"listUpdateTooltip".*Work: sign in again', timeout=30)
        requests = len(auth.events("token"))
        host.send('menu Work "Check for mail now!"')
        time.sleep(3)
        self.assertEqual(len(auth.events("token")), requests)
        self.assertEqual([a for a in alerts(host) if "sign in again" in a], ["Work: sign in again"])
        host.finish()
        saved = {dict(keys).get("address"): dict(keys) for _, keys in read_pop3_ini(self.settings)[0]}[ADDRESS]
        self.assertNotIn("oauth_refresh", saved)
        self.assert_no_token_in_the_clear(host, auth)

    def test_a_wrong_state_is_refused_and_nothing_is_exchanged(self):
        auth = self.server()
        browser = self.browser(auth, redirect="wrong-state")
        host = self.signed_out_host(auth, browser)
        host.send('menu Work "Sign in..."')
        record = browser.wait_record(timeout=90)
        self.assertEqual(record.get("redirect_status"), 400, json.dumps(record, indent=1))
        self.assertIn("could not sign in", record["page_text"])
        host.wait_for(r'"what":"listUpdateTooltip".*the sign-in was refused: the answer.s state does not belong',
                      timeout=30)
        self.assertEqual(auth.events("token"), [])
        self.assertTrue(refused(urllib.parse.urlsplit(record["redirect_url"]).port))
        host.finish()

    def test_the_listener_ends_at_its_time_out(self):
        auth = self.server()
        # A browser that never comes back: its chromium does not start.
        browser = self.browser(auth, chromium="/bin/false")
        host = self.signed_out_host(auth, browser, oauth_sign_in_seconds=10)
        started = time.monotonic()
        host.send('menu Work "Sign in..."')
        record = browser.wait_record(timeout=60)
        query = dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(record["address"]).query))
        port = urllib.parse.urlsplit(query["redirect_uri"]).port
        self.assertFalse(refused(port))
        host.wait_for(r'"what":"listUpdateTooltip".*the sign-in timed out', timeout=30)
        self.assertGreaterEqual(time.monotonic() - started, 9)
        self.assertTrue(refused(port))
        host.finish()
        self.assertIn("oauth_sign_in_seconds=10\r\n", read_pop3_ini(self.settings)[1].decode("cp1252"))

    def test_a_code_for_another_verifier_is_refused(self):
        """A code that reaches the listener with the sign-in's own state but
        was issued for another program's challenge: the exchange with our
        verifier is refused, and nothing is kept."""
        auth = self.server()
        browser = self.browser(auth, chromium="/bin/false")  # the plug-in's own browser never comes
        host = self.signed_out_host(auth, browser)
        host.send('menu Work "Sign in..."')
        ours = dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(browser.wait_record(timeout=60)["address"]).query))
        other = PkceClient(auth)
        other.state = ours["state"]
        record = run_browser(other.authorization_address(ours["redirect_uri"]), auth.browser_plan())
        self.assertEqual(record.get("redirect_status"), 400, json.dumps(record, indent=1))
        self.assertIn("could not sign in", record["page_text"])
        self.assertIn("invalid_grant", record["page_text"])
        host.wait_for(r'"what":"listUpdateTooltip".*the sign-in server refused: invalid_grant', timeout=30)
        exchanges = auth.events("token")
        self.assertEqual([(e["params"]["grant_type"], e.get("error")) for e in exchanges],
                         [("authorization_code", "invalid_grant")])
        self.assertEqual(exchanges[0]["params"]["redirect_uri"], ours["redirect_uri"])
        self.assertNotEqual(exchanges[0]["params"]["code_verifier"], other.verifier)
        host.finish()
        saved = {dict(keys).get("address"): dict(keys) for _, keys in read_pop3_ini(self.settings)[0]}[ADDRESS]
        self.assertNotIn("oauth_refresh", saved)


if __name__ == "__main__":
    unittest.main()
