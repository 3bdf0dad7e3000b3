"""The SChannel session against Dovecot over TLS, inside Wine.

Makes a test CA for the run and Dovecot pop3s servers with a good
certificate, a self-signed one, one for another name and an expired one;
a plain Dovecot; and two scripted servers that stall or hang up in the
middle of the handshake. The CA is trusted the way an administrator trusts a
company CA: put into the local machine's Root store of this Wine prefix
(root_store.exe), and taken out again at the end, so the machine's own
trust (/etc/ssl/certs) is never touched. Then tls_session_test.exe runs
with the servers in its environment."""

import os
import signal
import subprocess
import threading
import time
import unittest

from peers import Dovecot, PeerError, free_port
from scripted import ScriptedServer
from tls_certificates import TestCa, WinePrefixTrust

USER = "ann"
PASSWORD = "s3cret pass"
MESSAGES = 3
# Wine resolves it through /etc/hosts; SNI cannot carry an address.
SERVER_NAME = "localhost"


def build_path(*parts):
    return os.path.join(os.environ["VELMORA_BUILD"], "tests", "tls", *parts)


def wine(*args, env=None, timeout=240):
    wine_run = os.path.join(os.environ["VELMORA_SOURCE"], "tools", "wine-run")
    return subprocess.run([wine_run, *args], env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout)


def stall_in_hello(session):
    """Answers the client's hello with the first bytes of a server hello
    whose record promises more, and then nothing."""
    session.recv(5)
    session.send(b"\x16\x03\x03\x00\x7a\x02\x00\x00\x76\x03\x03" + bytes(range(20)))
    session.hold()


def hang_up_after_hello(session):
    session.recv(5)
    session.close()


class RenegotiatingServer:
    """openssl s_server speaking TLS 1.2 to each client: once the handshake
    is done it says "hello", asks for a new handshake ("r" typed at its
    console), and says "after". Dovecot never renegotiates by itself."""

    def __init__(self, certificate):
        self.port = free_port()
        self.output = []
        self.process = subprocess.Popen(
            ["openssl", "s_server", "-accept", f"127.0.0.1:{self.port}", "-tls1_2",
             "-cert", certificate.cert_path, "-key", certificate.key_path],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
            start_new_session=True)
        self._console = threading.Thread(target=self._drive, daemon=True)
        self._console.start()
        # A probe connection would use up the console's script: watch the
        # listening socket in /proc instead.
        deadline = time.monotonic() + 10
        while not self._listening():
            if time.monotonic() > deadline or self.process.poll() is not None:
                self.stop()
                raise PeerError("openssl s_server did not listen:\n" + self.log())
            time.sleep(0.05)

    def _listening(self):
        with open("/proc/net/tcp") as table:
            return any(f":{self.port:04X} 00000000:0000 0A" in line for line in table)

    def _type(self, text, pause):
        time.sleep(pause)
        self.process.stdin.write(text)
        self.process.stdin.flush()

    def _drive(self):
        try:
            for line in self.process.stdout:
                self.output.append(line)
                if b"CIPHER is" in line:
                    self._type(b"hello\n", 0.2)
                    self._type(b"r\n", 0.3)
                    self._type(b"after\n", 0.8)
        except (OSError, ValueError):
            pass

    def log(self):
        return b"".join(self.output).decode("utf-8", "replace")

    def stop(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
        self.process.wait(timeout=10)


class TlsSessions(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.ca = TestCa()
        cls.stranger_ca = None
        cls.peers = []
        cls.scripted = []
        try:
            cls.good = cls._dovecot(cls.ca.issue(SERVER_NAME))
            for _ in range(MESSAGES):
                cls.good.deliver(USER)
            cls.self_signed = cls._dovecot(cls.ca.self_signed(SERVER_NAME))
            cls.other_name = cls._dovecot(cls.ca.issue("mail.other.test"))
            cls.expired = cls._dovecot(cls.ca.issue(SERVER_NAME, expired=True))
            # A CA that nobody trusts issues a certificate fine in every other way.
            cls.stranger_ca = TestCa("Velmora Stranger CA")
            cls.unknown_ca = cls._dovecot(cls.stranger_ca.issue(SERVER_NAME))
            cls.by_address = cls._dovecot(cls.ca.issue("127.0.0.1"))
            cls.plain = cls._dovecot(None)
            cls.asks_certificate = cls._dovecot(cls.ca.issue(SERVER_NAME), ask_client_certificate=cls.ca.cert_path)
            for peer in cls.peers:
                peer.start()
            cls.stall = ScriptedServer(stall_in_hello)
            cls.hang_up = ScriptedServer(hang_up_after_hello)
            cls.scripted = [cls.stall, cls.hang_up]
            cls.renegotiating = RenegotiatingServer(cls.ca.issue(SERVER_NAME))
            cls.scripted.append(cls.renegotiating)
        except Exception:
            cls.tearDownClass()
            raise

    @classmethod
    def _dovecot(cls, certificate, **options):
        peer = Dovecot({USER: PASSWORD}, tls=certificate, **options)
        cls.peers.append(peer)
        return peer

    @classmethod
    def tearDownClass(cls):
        WinePrefixTrust(cls.ca).remove()
        for peer in cls.peers:
            peer.cleanup()
        for server in cls.scripted:
            server.stop()
        cls.ca.cleanup()
        if cls.stranger_ca is not None:
            cls.stranger_ca.cleanup()

    def run_sessions(self, *gtest_args, root_absent=False):
        env = dict(os.environ,
                   VELMORA_TLS_NAME=SERVER_NAME,
                   VELMORA_TLS_GOOD=str(self.good.port),
                   VELMORA_TLS_SELF_SIGNED=str(self.self_signed.port),
                   VELMORA_TLS_OTHER_NAME=str(self.other_name.port),
                   VELMORA_TLS_EXPIRED=str(self.expired.port),
                   VELMORA_TLS_UNKNOWN_CA=str(self.unknown_ca.port),
                   VELMORA_TLS_BY_ADDRESS=str(self.by_address.port),
                   VELMORA_TLS_PLAIN=str(self.plain.port),
                   VELMORA_TLS_ASKS_CERTIFICATE=str(self.asks_certificate.port),
                   VELMORA_TLS_STALL=str(self.stall.port),
                   VELMORA_TLS_HANG_UP=str(self.hang_up.port),
                   VELMORA_TLS_RENEGOTIATE=str(self.renegotiating.port),
                   VELMORA_TLS_USER=USER,
                   VELMORA_TLS_PASSWORD=PASSWORD,
                   VELMORA_TLS_COUNT=str(MESSAGES))
        if root_absent:
            env["VELMORA_TLS_ROOT_ABSENT"] = "1"
        run = wine(build_path("tls_session_test.exe"), *gtest_args, env=env)
        output = run.stdout.decode("utf-8", "replace")
        if run.returncode != 0:
            logs = "\n".join(peer.logs() for peer in self.peers) + "\n--- s_server\n" + self.renegotiating.log()
            self.fail(f"tls_session_test.exe exited with {run.returncode}:\n{output}\n{logs}")
        print(output)
        return output

    def dovecot_log(self, peer):
        with open(os.path.join(peer.dir, "dovecot.log"), encoding="utf-8", errors="replace") as f:
            return f.read()

    def test_sessions_with_the_test_ca_trusted(self):
        trust = WinePrefixTrust(self.ca)
        trust.add()
        self.assertTrue(trust.trusted())
        self.run_sessions()
        good = self.dovecot_log(self.good)
        self.assertIn(f"Login: user=<{USER}>", good)
        self.assertIn("TLS", good)
        # The refused servers never saw a login: the client stopped before
        # any USER or PASS.
        for peer in (self.self_signed, self.other_name, self.expired, self.unknown_ca):
            log = self.dovecot_log(peer)
            self.assertNotIn("Login:", log)
            self.assertNotIn("auth failed", log)
            self.assertIn("no auth attempts", log)
        self.assertTrue(all(b"USER" not in s.received for s in self.stall.sessions))
        deadline = time.monotonic() + 5
        while "bye" not in self.renegotiating.log() and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertIn("bye", self.renegotiating.log())

    def test_trust_comes_from_the_prefix_root_store(self):
        trust = WinePrefixTrust(self.ca)
        trust.remove()
        self.assertFalse(trust.trusted())
        self.run_sessions("--gtest_filter=*NotTrusted*", root_absent=True)


if __name__ == "__main__":
    unittest.main()
