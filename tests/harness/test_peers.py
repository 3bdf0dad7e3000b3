"""Each real peer starts on loopback, answers as its protocol says, and stops
leaving no process behind."""

import base64
import http.client
import imaplib
import os
import poplib
import socket
import ssl
import struct
import tempfile
import time
import unittest

import peers
from imap_reference import imap_check
from tls_certificates import TestCa


class PeerCase(unittest.TestCase):
    def assertStoppedCleanly(self, peer, pgid):
        self.assertFalse(peers.port_open(peer.host, peer.port), f"{peer} still accepts")
        self.assertEqual(peers.live_processes_of_group(pgid), [], f"{peer}: processes left")
        self.assertFalse(os.path.exists(peer.dir), f"{peer.dir} was left behind")


class DovecotTest(PeerCase):
    def test_login_stat_and_maildir_changes(self):
        with peers.Dovecot(users={"ann": "s3cret", "bob": "other"}) as pop:
            pgid = pop.pid
            for i in range(3):
                pop.deliver("ann", subject=f"Message {i}", body="Hello.\n")
            self.assertEqual(pop.count("ann"), 3)

            client = poplib.POP3(pop.host, pop.port, timeout=10)
            self.assertTrue(client.getwelcome().startswith(b"+OK"))
            client.user("ann")
            client.pass_("s3cret")
            self.assertEqual(client.stat()[0], 3)
            client.quit()

            self.assertEqual(pop.remove_messages("ann", 2), 2)
            pop.deliver("bob")
            client = poplib.POP3(pop.host, pop.port, timeout=10)
            client.user("ann")
            client.pass_("s3cret")
            self.assertEqual(client.stat()[0], 1)
            client.quit()

            pop.remove_messages("ann")
            self.assertEqual(pop.count("ann"), 0)
            self.assertEqual(pop.count("bob"), 1)
        self.assertStoppedCleanly(pop, pgid)

    def test_wrong_password_is_refused_and_a_changed_one_counts_at_once(self):
        with peers.Dovecot(users={"ann": "s3cret"}) as pop:
            client = poplib.POP3(pop.host, pop.port, timeout=10)
            client.user("ann")
            with self.assertRaises(poplib.error_proto) as refused:
                client.pass_("wrong")
            self.assertTrue(str(refused.exception).startswith("b'-ERR"))
            client.quit()
            pop.add_user("ann", "fresh1")     # same length, changed while running
            pop.add_user("cid", "third")
            for user, password in [("ann", "fresh1"), ("cid", "third")]:
                client = poplib.POP3(pop.host, pop.port, timeout=10)
                client.user(user)
                self.assertTrue(client.pass_(password).startswith(b"+OK"))
                client.quit()


def imap_lines_until(reader, tag):
    """The lines a server sends up to and including the tagged answer."""
    lines = []
    while not lines or not lines[-1].startswith(tag + b" "):
        line = reader.readline()
        if not line:
            raise ConnectionError(f"closed before {tag!r}: {lines!r}")
        lines.append(line)
    return lines


class DovecotImapTest(PeerCase):
    def test_counts_plain_and_tls_and_flags_as_set_elsewhere(self):
        with TestCa() as ca, peers.DovecotImap(users={"ann": "s3cret"}, tls=ca.issue("localhost")) as imap:
            pgid = imap.pid
            for i in range(3):
                imap.deliver("ann", subject=f"Message {i}")
            before = imap.flags("ann")
            self.assertEqual(imap_check(imap.host, imap.port, "ann", "s3cret"), (3, 3))
            self.assertEqual(imap_check("localhost", imap.tls_port, "ann", "s3cret", tls=True, cafile=ca.cert_path),
                             (3, 3))
            self.assertEqual(imap.flags("ann"), before, "a check changed flags")
            self.assertEqual(imap.mark_seen("ann", 2), 2)
            self.assertEqual(imap.unseen("ann"), 1)
            self.assertEqual(imap_check(imap.host, imap.port, "ann", "s3cret"), (3, 1))
            imap.restart()
            self.assertEqual(imap_check(imap.host, imap.port, "ann", "s3cret"), (3, 1))
        self.assertStoppedCleanly(imap, pgid)

    def test_refusals_in_their_codes(self):
        address = peers.free_loopback_address(143)
        with peers.DovecotImap(users={"ann": "s3cret"}, address=address, plaintext_login=False) as imap:
            # From another loopback address the plain port wants TLS first.
            with socket.create_connection(imap.address, timeout=10) as s:
                self.assertIn(b" LOGINDISABLED", s.makefile("rb").readline())
        with peers.DovecotImap(users={"ann": "s3cret"}, max_connections=1) as imap:
            with socket.create_connection(imap.address, timeout=10) as first, \
                    socket.create_connection(imap.address, timeout=10) as second:
                readers = {first: first.makefile("rb"), second: second.makefile("rb")}
                for reader in readers.values():
                    reader.readline()  # the greeting
                answers = []
                for s, password in [(first, b"wrong"), (first, b"s3cret"), (second, b"s3cret")]:
                    s.sendall(b"t LOGIN ann " + password + b"\r\n")
                    answers.append(imap_lines_until(readers[s], b"t")[-1])
            self.assertTrue(answers[0].startswith(b"t NO [AUTHENTICATIONFAILED]"), answers[0])
            self.assertTrue(answers[1].startswith(b"t OK"), answers[1])
            self.assertTrue(answers[2].startswith(b"t NO [LIMIT]"), answers[2])

    def test_idle_tells_deliveries_and_flags_within_a_second(self):
        with peers.DovecotImap(users={"ann": "s3cret"}) as imap:
            imap.deliver("ann")
            with socket.create_connection(imap.address, timeout=10) as s:
                reader = s.makefile("rb")
                reader.readline()
                s.sendall(b"a LOGIN ann s3cret\r\nb EXAMINE INBOX\r\n")
                imap_lines_until(reader, b"a")
                imap_lines_until(reader, b"b")
                s.sendall(b"c IDLE\r\n")
                self.assertTrue(reader.readline().startswith(b"+ "))
                for change, expected in [(lambda: imap.deliver("ann"), b"* 2 EXISTS"),
                                         (lambda: imap.mark_seen("ann"), b"* 1 FETCH (FLAGS (\\Seen"),
                                         (lambda: imap.remove_messages("ann", 1), b"* 1 EXPUNGE")]:
                    started = time.monotonic()
                    change()
                    line = reader.readline()
                    while line.startswith(b"* ") and line.endswith(b"RECENT\r\n"):
                        line = reader.readline()
                    self.assertTrue(line.startswith(expected), line)
                    self.assertLess(time.monotonic() - started, 1.0)
                s.sendall(b"DONE\r\n")
                self.assertTrue(imap_lines_until(reader, b"c")[-1].startswith(b"c OK"))


def tunnel(handshake):
    """Runs a proxy handshake on a fresh connection; closes it when refused."""
    def connect(proxy, *args, **kwargs):
        s = socket.create_connection(proxy.address, timeout=10)
        try:
            handshake(s, *args, **kwargs)
        except BaseException:
            s.close()
            raise
        return s
    return connect


@tunnel
def socks5_connect(s, target, user=None, password=None):
    s.sendall(b"\x05\x01\x02" if user else b"\x05\x01\x00")
    version, method = s.recv(2)
    if method == 0x02:
        s.sendall(bytes([1, len(user)]) + user.encode() + bytes([len(password)]) + password.encode())
        if s.recv(2) != b"\x01\x00":
            raise ConnectionError("username/password refused")
    elif method != 0x00:
        raise ConnectionError(f"no acceptable method: {version} {method}")
    s.sendall(b"\x05\x01\x00\x01" + socket.inet_aton(target[0]) + struct.pack(">H", target[1]))
    reply = s.recv(10)
    if reply[1] != 0:
        raise ConnectionError(f"SOCKS5 reply {reply[1]}")


@tunnel
def socks4_connect(s, target):
    s.sendall(b"\x04\x01" + struct.pack(">H", target[1]) + socket.inet_aton(target[0]) + b"\x00")
    if s.recv(8)[1] != 0x5A:
        raise ConnectionError("SOCKS4 request refused")


@tunnel
def http_connect(s, target, user=None, password=None):
    auth = ""
    if user is not None:
        token = base64.b64encode(f"{user}:{password}".encode()).decode()
        auth = f"Proxy-Authorization: Basic {token}\r\n"
    s.sendall(f"CONNECT {target[0]}:{target[1]} HTTP/1.1\r\nHost: {target[0]}\r\n{auth}\r\n".encode())
    head = b""
    while b"\r\n\r\n" not in head:
        data = s.recv(1)
        if not data:
            break
        head += data
    status = int(head.split()[1])
    if status != 200:
        raise ConnectionError(f"HTTP {status}")


class DovecotTlsTest(PeerCase):
    """The test CA's certificates are what they claim, judged by OpenSSL
    through Python: only the good one passes, each bad one for its reason."""

    def test_pop3s_with_each_certificate(self):
        with TestCa() as ca, TestCa("Stranger CA") as stranger:
            cases = [
                (ca.issue("localhost"), None),
                (ca.self_signed("localhost"), "self-signed certificate"),
                (ca.issue("mail.other.test"), "Hostname mismatch"),
                (ca.issue("localhost", expired=True), "certificate has expired"),
                (stranger.issue("localhost"), "unable to get local issuer certificate"),
            ]
            context = ssl.create_default_context(cafile=ca.cert_path)
            for certificate, refusal in cases:
                with self.subTest(certificate=certificate.cert_path), \
                        peers.Dovecot(users={"ann": "s3cret"}, tls=certificate) as pop:
                    pop.deliver("ann")
                    if refusal is None:
                        client = poplib.POP3_SSL("localhost", pop.port, context=context, timeout=10)
                        self.assertTrue(client.getwelcome().startswith(b"+OK"))
                        client.user("ann")
                        client.pass_("s3cret")
                        self.assertEqual(client.stat()[0], 1)
                        client.quit()
                    else:
                        with self.assertRaises(ssl.SSLCertVerificationError) as refused:
                            poplib.POP3_SSL("localhost", pop.port, context=context, timeout=10)
                        self.assertIn(refusal, str(refused.exception))
                        # Plain POP3 gets no answer on the TLS port.
                        with socket.create_connection(pop.address, timeout=10) as plain:
                            plain.sendall(b"USER ann\r\n")
                            self.assertFalse(plain.recv(64).startswith(b"+OK"))


    def test_starttls_on_the_plain_ports_is_required(self):
        """POP3 and IMAP with `starttls`: the plain port offers STLS or
        STARTTLS, takes no password before it, and counts after it."""
        # On an address of its own: Dovecot takes a client from its own
        # address for a secure one, and would let a password in without TLS.
        address = peers.free_loopback_address(110)
        with TestCa() as ca, \
                peers.Dovecot(users={"ann": "s3cret"}, address=address, tls=ca.issue(address), starttls=True) as pop, \
                peers.DovecotImap(users={"ann": "s3cret"}, address=address, tls=ca.issue(address),
                                  starttls=True) as imap:
            self.assertIsNone(imap.tls_port)
            pop.deliver("ann")
            context = ssl.create_default_context(cafile=ca.cert_path)
            client = poplib.POP3(address, pop.port, timeout=10)
            self.assertIn("STLS", client.capa())
            with self.assertRaises(poplib.error_proto):
                client.user("ann")
                client.pass_("s3cret")
            client.close()
            client = poplib.POP3(address, pop.port, timeout=10)
            client.stls(context=context)
            client.user("ann")
            client.pass_("s3cret")
            self.assertEqual(client.stat()[0], 1)
            client.quit()
            client = imaplib.IMAP4(address, imap.port, timeout=10)
            self.assertIn("STARTTLS", client.capabilities)
            self.assertIn("LOGINDISABLED", client.capabilities)
            client.starttls(ssl_context=context)
            client.login("ann", "s3cret")
            client.logout()


class ProxyTest(PeerCase):
    """A tunnel through each proxy reaches a real POP3 server's greeting."""

    @classmethod
    def setUpClass(cls):
        cls.pop = peers.Dovecot().start()

    @classmethod
    def tearDownClass(cls):
        cls.pop.cleanup()

    def test_tunnels_reach_the_server(self):
        cases = [
            ("microsocks socks5", lambda: peers.Microsocks(), socks5_connect, {}),
            ("microsocks socks5 user", lambda: peers.Microsocks("proxyuser", "proxypass"),
             socks5_connect, {"user": "proxyuser", "password": "proxypass"}),
            ("dante socks4", lambda: peers.Dante(), socks4_connect, {}),
            ("dante socks5", lambda: peers.Dante(), socks5_connect, {}),
            ("tinyproxy", lambda: peers.Tinyproxy(), http_connect, {}),
            ("tinyproxy user", lambda: peers.Tinyproxy("proxyuser", "proxypass"),
             http_connect, {"user": "proxyuser", "password": "proxypass"}),
        ]
        for label, make, connect, auth in cases:
            with self.subTest(label):
                with make() as proxy:
                    pgid = proxy.pid
                    with connect(proxy, self.pop.address, **auth) as tunnel:
                        self.assertTrue(tunnel.recv(100).startswith(b"+OK"))
                self.assertStoppedCleanly(proxy, pgid)

    def test_credentials_are_checked(self):
        with peers.Microsocks("proxyuser", "proxypass") as proxy:
            with self.assertRaises(ConnectionError):
                socks5_connect(proxy, self.pop.address, "proxyuser", "wrong")
        with peers.Tinyproxy("proxyuser", "proxypass") as proxy:
            with self.assertRaisesRegex(ConnectionError, "407"):
                http_connect(proxy, self.pop.address)
            with self.assertRaisesRegex(ConnectionError, "401"):
                http_connect(proxy, self.pop.address, "proxyuser", "wrong")


class NginxTest(PeerCase):
    def test_fixture_chosen_by_query(self):
        with tempfile.TemporaryDirectory() as root:
            with peers.Nginx(root) as web:
                pgid = web.pid
                self.assertEqual(web.port, 80)
                self.assertNotEqual(web.host, "127.0.0.1")
                web.put("init-90210.xml", "<init>90210</init>")
                web.put("cc-KEY7.xml", "<cc>KEY7</cc>")
                conn = http.client.HTTPConnection(web.host, web.port, timeout=10)
                for path, status, body in [
                    ("/wxsvc/initialize.asp?zipcode=90210&partner=skyvane", 200, b"<init>90210</init>"),
                    ("/wxsvc/curcon.asp?lockey=KEY7&obs=1", 200, b"<cc>KEY7</cc>"),
                    ("/wxsvc/curcon.asp?lockey=NONE&obs=1", 404, None),
                ]:
                    with self.subTest(path):
                        conn.request("GET", path)
                        response = conn.getresponse()
                        data = response.read()
                        self.assertEqual(response.status, status)
                        if body is not None:
                            self.assertEqual(data, body)
                            self.assertEqual(response.getheader("Content-Length"), str(len(body)))
                conn.close()
            self.assertStoppedCleanly(web, pgid)

    def test_locations_given_by_the_caller(self):
        with tempfile.TemporaryDirectory() as root:
            with peers.Nginx(root, locations={"/page": "/page-$arg_id.html",
                                              "/gone": "return 410;"}) as web:
                web.put("page-3.html", "three")
                conn = http.client.HTTPConnection(web.host, web.port, timeout=10)
                conn.request("GET", "/page?id=3")
                self.assertEqual(conn.getresponse().read(), b"three")
                conn.request("GET", "/gone")
                response = conn.getresponse()
                response.read()
                self.assertEqual(response.status, 410)
                conn.close()


if __name__ == "__main__":
    unittest.main()
