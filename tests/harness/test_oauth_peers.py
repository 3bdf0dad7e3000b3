"""The OAuth 2.0 peers work together without the plug-in: a sign-in in the
real browser on the authorization server's pages gives tokens through a
loopback redirect, Dovecot lets those tokens in over IMAP and POP3 and
refuses them once they have expired or the grant is revoked, and a Windows
program of the test's Wine prefix that opens the address starts that
browser."""

import base64
import imaplib
import poplib
import time
import unittest
import urllib.parse

import peers
from devhost import wine_run
from oauth_peers import (GOOGLE_SCOPE, AuthorizationServer, PkceClient, RedirectListener, TokenError,
                         WineBrowser, browser_ready, oauthbearer, run_browser, xoauth2)
from tls_certificates import TestCa


def imap_signs_in(server, mechanism, user, token):
    """True when the IMAP server takes the token (SASL-IR, as Dovecot offers)."""
    response = xoauth2(user, token) if mechanism == "XOAUTH2" else oauthbearer(user, token, port=server.port)
    answers = iter([response])
    client = imaplib.IMAP4(server.host, server.port, timeout=10)
    try:
        # A refusal comes as a challenge that the client answers empty.
        client.authenticate(mechanism, lambda challenge: next(answers, b""))
        return client.select("INBOX")[0] == "OK"
    except imaplib.IMAP4.error:
        return False
    finally:
        client.shutdown()


def pop_signs_in(server, context, mechanism, user, token):
    """True when the POP3 server (TLS) takes the token with AUTH (RFC 5034)."""
    response = xoauth2(user, token) if mechanism == "XOAUTH2" else oauthbearer(user, token, port=server.port)
    client = poplib.POP3_SSL(server.host, server.port, context=context, timeout=10)
    try:
        answer = client._shortcmd(f"AUTH {mechanism} {base64.b64encode(response).decode()}")
        if answer.startswith(b"+ "):
            client._shortcmd("")  # the error's challenge; raises on -ERR
        return client.stat()[0] >= 0
    except poplib.error_proto:
        return False
    finally:
        client.close()


@unittest.skipIf(browser_ready(), browser_ready())
class OAuthPeersTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.ca = TestCa()
        cls.addClassCleanup(cls.ca.cleanup)

    def sign_in(self, auth, plan=None, client=None, scope=None):
        """The browser signs in; returns the client and the redirect's query."""
        pkce = PkceClient(auth, client=client, **({"scope": scope} if scope else {}))
        with RedirectListener() as listener:
            record = run_browser(pkce.authorization_address(listener.redirect_uri), plan or auth.browser_plan())
            query = listener.wait(timeout=5)
        return pkce, query, record

    def test_tokens_open_imap_and_pop3_until_they_expire_and_refresh_until_revoked(self):
        ttl = 4
        with AuthorizationServer(self.ca, access_token_ttl=ttl) as auth, \
                peers.DovecotImap(oauth2=auth) as imap, \
                peers.Dovecot(oauth2=auth, tls=self.ca.issue("127.0.0.1")) as pop:
            user = auth.user.email
            for server in (imap, pop):
                server.add_user(user)
                server.deliver(user)

            pkce, query, record = self.sign_in(auth)
            self.assertEqual(query["state"], pkce.state)
            self.assertEqual(record["redirect_status"], 200)
            self.assertEqual([s["step"] for s in record["steps"]], ["sign-in", "consent"])
            tokens = pkce.exchange(query["code"])
            self.assertEqual(tokens["expires_in"], ttl)
            [exchange] = auth.exchanges()
            self.assertEqual(exchange["authorization"]["code_challenge_method"], "S256")
            self.assertEqual(exchange["token"]["code_verifier"], pkce.verifier)
            self.assertTrue(exchange["verifier_matches"] and exchange["redirect_uri_matches"])

            context = auth.ssl_context()
            first = tokens["access_token"]
            for mechanism in ("XOAUTH2", "OAUTHBEARER"):
                with self.subTest(mechanism=mechanism):
                    self.assertTrue(imap_signs_in(imap, mechanism, user, first))
                    self.assertTrue(pop_signs_in(pop, context, mechanism, user, first))
                    self.assertFalse(imap_signs_in(imap, mechanism, "someone@example.com", first))
                    self.assertFalse(pop_signs_in(pop, context, mechanism, user, first + "x"))

            renewed = pkce.refresh(tokens["refresh_token"])["access_token"]
            self.assertNotEqual(renewed, first)
            self.assertTrue(imap_signs_in(imap, "XOAUTH2", user, renewed))
            # Refresh tokens rotate, as Microsoft's do: the spent one is
            # refused, and its reuse ends the grant, as a stolen one's should.
            with self.assertRaises(TokenError) as spent:
                pkce.refresh(tokens["refresh_token"])
            self.assertEqual(spent.exception.error, "invalid_grant")
            self.assertFalse(imap_signs_in(imap, "XOAUTH2", user, renewed))

            pkce, query, _ = self.sign_in(auth)
            tokens = pkce.exchange(query["code"])
            self.assertTrue(pop_signs_in(pop, context, "OAUTHBEARER", user, tokens["access_token"]))
            time.sleep(ttl + 1.0)
            self.assertFalse(imap_signs_in(imap, "XOAUTH2", user, tokens["access_token"]))
            self.assertFalse(pop_signs_in(pop, context, "OAUTHBEARER", user, tokens["access_token"]))
            self.assertFalse(auth.introspect(tokens["access_token"])["active"])
            fresh = pkce.refresh(tokens["refresh_token"])
            self.assertTrue(imap_signs_in(imap, "XOAUTH2", user, fresh["access_token"]))

            self.assertGreaterEqual(auth.revoke(), 1)
            self.assertFalse(pop_signs_in(pop, context, "XOAUTH2", user, fresh["access_token"]))
            with self.assertRaises(TokenError) as revoked:
                pkce.refresh(fresh["refresh_token"])
            self.assertEqual(revoked.exception.error, "invalid_grant")

    def test_a_wrong_verifier_or_redirect_address_is_refused_and_the_right_ones_work(self):
        with AuthorizationServer(self.ca, name="localhost") as auth:
            self.assertTrue(auth.token_url.startswith("https://localhost:"))
            pkce, query, _ = self.sign_in(auth, client=auth.confidential_client, scope=GOOGLE_SCOPE)
            with self.assertRaises(TokenError) as wrong:
                pkce.exchange(query["code"], verifier=PkceClient(auth).verifier)
            self.assertEqual(wrong.exception.error, "invalid_grant")
            # The same code with the right verifier: only the verifier was wrong.
            self.assertEqual(pkce.exchange(query["code"])["scope"], GOOGLE_SCOPE)
            with self.assertRaises(TokenError) as again:
                pkce.exchange(query["code"])
            self.assertEqual(again.exception.error, "invalid_grant")
            self.assertEqual([(e["verifier_matches"], e["status"]) for e in auth.exchanges()],
                             [(False, 400), (True, 200), (True, 400)])

            # Any port of the registered loopback address, but not another path.
            pkce = PkceClient(auth)
            record = run_browser(pkce.authorization_address("http://127.0.0.1:9/elsewhere"), auth.browser_plan())
            self.assertNotIn("redirect_url", record)
            self.assertIn("redirect_uri did not match", record["steps"][-1]["text"])

    def test_the_browser_does_what_its_plan_says(self):
        cases = [
            # action, redirect, what reaches the listener, what the record shows
            ("wrong-password", "follow", {"error": "access_denied"}, {"refusal": "Wrong user name or password."}),
            ("cancel", "follow", {"error": "access_denied"}, {}),
            ("deny", "follow", {"error": "access_denied"}, {}),
            ("sign-in", "wrong-state", {"state_changed": True}, {}),
            ("sign-in", "twice", {}, {"second_request": 404}),
        ]
        with AuthorizationServer(self.ca) as auth:
            for action, redirect, reached, shown in cases:
                with self.subTest(action=action, redirect=redirect):
                    pkce, query, record = self.sign_in(auth, auth.browser_plan(action=action, redirect=redirect))
                    if "error" in reached:
                        self.assertEqual(query.get("error"), reached["error"])
                        self.assertNotIn("code", query)
                    else:
                        self.assertIn("code", query)
                    self.assertEqual(query["state"] != pkce.state, reached.get("state_changed", False))
                    if "refusal" in shown:
                        self.assertEqual(record["refusal"], shown["refusal"])
                    if "second_request" in shown:
                        self.assertEqual(record["second_request"]["status"], shown["second_request"])
            logins = [(e["login"], e["ok"]) for e in auth.events("login")]
            self.assertIn((auth.user.login, False), logins)


@unittest.skipIf(browser_ready(), browser_ready())
class WineBrowserTest(unittest.TestCase):
    def handler(self):
        return (WineBrowser._query(r"HKCR\https\shell\open\command", None),
                WineBrowser._query(r"HKCU\Software\Wine\WineBrowser", "Browsers"))

    def test_a_windows_program_opening_the_address_starts_the_browser_that_signs_in(self):
        with TestCa() as ca, AuthorizationServer(ca) as auth, RedirectListener() as listener:
            before = self.handler()
            pkce = PkceClient(auth)
            address = pkce.authorization_address(listener.redirect_uri)
            self.assertIn("&", address)
            self.assertGreater(len(address), 300)
            with WineBrowser(auth.browser_plan()) as browser:
                # url.dll hands it to ShellExecute, as the plug-in does. (Wine's
                # start overflows its stack on an address this long.)
                result = wine_run(["rundll32", "url.dll,FileProtocolHandler", address], env=browser.env())
                self.assertEqual(result.returncode, 0, result.stderr)
                record = browser.wait_record()
                self.assertEqual(urllib.parse.unquote(record["address"]), urllib.parse.unquote(address))
                query = listener.wait(timeout=10)
            self.assertEqual(query["state"], pkce.state)
            self.assertIn("access_token", pkce.exchange(query["code"]))
            self.assertEqual(self.handler(), before)


if __name__ == "__main__":
    unittest.main()
