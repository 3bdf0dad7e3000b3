"""Real servers from Debian's packages, started on loopback for one test.

Each peer gets its own configuration in a temporary folder, listens on a free
port (or on the address it is given), is ready when its port accepts a
connection, and is stopped by its process id: the whole process group gets
SIGTERM (SIGKILL if it lingers) and the port is watched until it closes.
Every peer is a context manager; peers still running when Python exits are
stopped too.

    with Dovecot() as pop:
        pop.add_user("ann", "secret")
        pop.deliver("ann", subject="Hello", body="Hi")
        # pop.host, pop.port ...
"""

import atexit
import email.utils
import grp
import itertools
import os
import pwd
import random
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time

__all__ = [
    "Peer", "PeerError", "Dovecot", "DovecotImap", "OpenSslServer", "Dante", "Microsocks", "Tinyproxy", "Nginx",
    "Lighttpd",
    "free_port", "free_loopback_address", "interrupt_on_sigterm", "live_processes_of_group", "port_open", "wait_port_open", "wait_port_closed",
]

LOOPBACK = "127.0.0.1"
_created = set()    # peers whose folder exists
_running = set()

class PeerError(RuntimeError):
    pass


def free_port(address=LOOPBACK):
    """A TCP port on `address` (IPv4, or IPv6 such as "::1") that nothing
    listens on right now."""
    family = socket.AF_INET6 if ":" in address else socket.AF_INET
    with socket.socket(family, socket.SOCK_STREAM) as s:
        s.bind((address, 0))
        return s.getsockname()[1]


def free_loopback_address(port=80):
    """A 127.x.y.z address on which `port` is free: servers that must use a
    fixed port (nginx on 80 for the weather plug-in) get an address each."""
    for _ in range(200):
        address = f"127.{random.randint(100, 199)}.{random.randint(0, 255)}.{random.randint(1, 254)}"
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
            try:
                s.bind((address, port))
                return address
            except OSError:
                continue
    raise PeerError(f"no loopback address with port {port} free")


def port_open(address, port):
    try:
        with socket.create_connection((address, port), timeout=0.5):
            return True
    except OSError:
        return False


def wait_port_open(address, port, timeout=15.0, process=None):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if port_open(address, port):
            return True
        if process is not None and process.poll() is not None:
            return False
        time.sleep(0.05)
    return False


def wait_port_closed(address, port, timeout=15.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if not port_open(address, port):
            return True
        time.sleep(0.05)
    return False


def live_processes_of_group(pgid):
    """Process ids of the group that still run (zombies, which this machine
    reaps late, do not count)."""
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[2]) == pgid and fields[0] != "Z":
            pids.append(int(entry))
    return pids


def _is_root():
    return os.geteuid() == 0


def _others_can_reach(path):
    """True when every folder on the way to `path` can be traversed by anyone."""
    path = os.path.abspath(path)
    while True:
        if not os.stat(path).st_mode & 0o001:
            return False
        parent = os.path.dirname(path)
        if parent == path:
            return True
        path = parent


def _make_workdir(kind):
    """A fresh folder that the servers' unprivileged users can traverse (a
    0700 temporary folder makes Dovecot fail with a temporary authentication
    failure and nginx's workers with 403)."""
    base = tempfile.gettempdir()
    if not _others_can_reach(base):
        base = "/tmp"
    path = tempfile.mkdtemp(prefix=f"velmora-{kind}-", dir=base)
    os.chmod(path, 0o755)
    return path


def _chown(path, user, group=None):
    if not _is_root():
        return
    uid = pwd.getpwnam(user).pw_uid
    gid = grp.getgrnam(group).gr_gid if group else pwd.getpwnam(user).pw_gid
    os.chown(path, uid, gid)


def _write(path, text, mode=0o644):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    os.chmod(path, mode)


def _clean_up_at_exit():
    for peer in list(_created):
        peer.cleanup()


def interrupt_on_sigterm():
    """Makes SIGTERM end the test run as Ctrl-C does, so that the exit hooks
    stop the servers (they run in sessions of their own and would outlive
    a plain SIGTERM of the test)."""
    if threading.current_thread() is not threading.main_thread():
        return
    if signal.getsignal(signal.SIGTERM) is not signal.SIG_DFL:
        return

    def interrupt(signum, frame):
        raise KeyboardInterrupt(f"signal {signum}")

    signal.signal(signal.SIGTERM, interrupt)


atexit.register(_clean_up_at_exit)
interrupt_on_sigterm()


class Peer:
    """One server process (and its children, in a process group of its own)."""

    kind = "peer"
    stop_signal = signal.SIGTERM
    stop_grace = 5.0      # seconds before SIGKILL

    def __init__(self, address=LOOPBACK, port=None):
        self.host = address
        self.port = port or free_port(address)
        self.dir = _make_workdir(self.kind)
        _created.add(self)
        self.process = None
        self._log = None

    # What the subclass provides.
    def command(self):
        raise NotImplementedError

    def configure(self):
        pass

    @property
    def log_path(self):
        return os.path.join(self.dir, "output.log")

    @property
    def pid(self):
        return self.process.pid if self.process else None

    @property
    def address(self):
        return (self.host, self.port)

    def start(self):
        if self.process is not None:
            return self
        if port_open(self.host, self.port):
            raise PeerError(f"{self.kind}: {self.host}:{self.port} is already in use")
        self.configure()
        self._log = open(self.log_path, "ab")
        self.process = subprocess.Popen(
            self.command(), cwd=self.dir, stdin=subprocess.DEVNULL,
            stdout=self._log, stderr=subprocess.STDOUT, start_new_session=True)
        _running.add(self)
        if not wait_port_open(self.host, self.port, process=self.process):
            output = self.logs()
            self.stop()
            raise PeerError(f"{self.kind} did not listen on {self.host}:{self.port}:\n{output}")
        return self

    def stop(self):
        if self.process is None:
            return
        process, self.process = self.process, None
        _running.discard(self)
        self._signal_group(process.pid, self.stop_signal)
        if not (wait_port_closed(self.host, self.port, timeout=self.stop_grace)
                and self._wait_group_gone(process.pid, self.stop_grace)):
            self._signal_group(process.pid, signal.SIGKILL)
            wait_port_closed(self.host, self.port, timeout=10.0)
            self._wait_group_gone(process.pid, 10.0)
        try:
            process.wait(timeout=10.0)
        except subprocess.TimeoutExpired:
            pass
        if self._log:
            self._log.close()
            self._log = None

    def cleanup(self):
        """Stops the peer and removes its folder."""
        self.stop()
        shutil.rmtree(self.dir, ignore_errors=True)
        _created.discard(self)

    def logs(self):
        """Everything the server wrote into its logs so far (for failure messages)."""
        parts = []
        for name in sorted(os.listdir(self.dir)):
            if name.endswith(".log"):
                with open(os.path.join(self.dir, name), "rb") as f:
                    text = f.read().decode("utf-8", "replace").strip()
                if text:
                    parts.append(f"--- {name}\n{text}")
        return "\n".join(parts)

    @staticmethod
    def _signal_group(pgid, sig):
        try:
            os.killpg(pgid, sig)
        except (ProcessLookupError, PermissionError):
            pass

    @staticmethod
    def _wait_group_gone(pgid, timeout):
        deadline = time.monotonic() + timeout
        while live_processes_of_group(pgid):
            if time.monotonic() >= deadline:
                return False
            time.sleep(0.05)
        return True

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.cleanup()
        return False

    def __repr__(self):
        return f"<{type(self).__name__} {self.host}:{self.port} pid={self.pid}>"


class Dovecot(Peer):
    """POP3 only, plaintext login on loopback, passwd-file users, maildirs.

    Users given to the constructor cost nothing; add_user() on a running
    server waits up to a second until Dovecot will see the change.

    With `tls` (a certificate with cert_path and key_path, see tls_certificates.py)
    the port is a pop3s listener instead: TLS from the first byte
    (`ssl = required`), TLS 1.2 at least, and no plain listener at all. With
    `ask_client_certificate` as well, the handshake asks the client for a
    certificate from that CA's file (a login without one is still let in).
    With `tls` and `starttls` the port is a plain pop3 listener instead that
    offers STLS and takes no login before it (`ssl = required`).

    With `oauth2` (an oauth_peers.AuthorizationServer, or anything with a
    dovecot_oauth2_settings() method) the server also takes SASL XOAUTH2 and
    OAUTHBEARER: Dovecot's oauth2 passdb asks that server about each token
    by introspection over HTTPS (POST, client authentication with HTTP
    basic) and trusts the run's CA from its file, nothing system-wide. The
    token's `username` must be the user the client names (Dovecot compares
    them in lower case). Passwords still work as before for passwd-file
    users; add_user(name) without a password gives a mailbox that only a
    token opens."""

    kind = "dovecot"
    # Dovecot's master lets its login processes linger for seconds after
    # SIGTERM; nothing of a test's server is worth keeping, so it is killed.
    stop_signal = signal.SIGKILL

    def __init__(self, users=None, address=LOOPBACK, port=None, tls=None, ask_client_certificate=None,
                 settings="", starttls=False, oauth2=None):
        super().__init__(address, port)
        self.oauth2 = oauth2
        self.oauth2_path = os.path.join(self.dir, "oauth2.conf")
        self.settings = settings  # more lines for dovecot.conf, e.g. "mail_max_userip_connections = 1"
        self.tls = tls
        self.starttls = starttls and tls is not None
        self.ask_client_certificate = ask_client_certificate
        self.run_dir = os.path.join(self.dir, "run")
        self.mail_dir = os.path.join(self.dir, "mail")
        self.passwd_path = os.path.join(self.dir, "passwd")
        self.config_path = os.path.join(self.dir, "dovecot.conf")
        self._users = {}
        self._passwd_stamp = 0
        self._serial = itertools.count(1)
        for name, password in (users or {}).items():
            self.add_user(name, password)

    def command(self):
        return ["dovecot", "-F", "-c", self.config_path]

    def configure(self):
        for path in (self.run_dir, os.path.join(self.dir, "state"), self.mail_dir):
            os.makedirs(path, mode=0o755, exist_ok=True)
        _chown(self.mail_dir, "dovecot")
        self._write_passwd()
        if self.oauth2 is not None:
            _write(self.oauth2_path, self.oauth2.dovecot_oauth2_settings(), 0o640)
            _chown(self.oauth2_path, "root", "dovecot")
        _write(self.config_path, self._common_config() + self._protocol_config() + self.settings + "\n")

    def _ssl_config(self, required):
        """The TLS lines: none without a certificate."""
        if self.tls is None:
            return "ssl = no"
        ssl = (f"ssl = {'required' if required else 'yes'}\nssl_cert = <{self.tls.cert_path}\n"
               f"ssl_key = <{self.tls.key_path}\nssl_min_protocol = TLSv1.2")
        if self.ask_client_certificate:
            ssl += f"\nssl_verify_client_cert = yes\nssl_ca = <{self.ask_client_certificate}"
        return ssl

    def _passdbs(self):
        """Passwords from the passwd file; with oauth2, tokens first, by
        introspection, for the token mechanisms only."""
        passwords = f"""\
passdb {{
  driver = passwd-file
  args = scheme=PLAIN username_format=%u {self.passwd_path}
}}"""
        if self.oauth2 is None:
            return "auth_mechanisms = plain login\n" + passwords
        return f"""\
auth_mechanisms = plain login xoauth2 oauthbearer
passdb {{
  driver = oauth2
  mechanisms = xoauth2 oauthbearer
  args = {self.oauth2_path}
}}
passdb {{
  driver = passwd-file
  mechanisms = plain login
  args = scheme=PLAIN username_format=%u {self.passwd_path}
}}"""

    def _common_config(self):
        """What every protocol's server shares: paths, users, maildirs, no
        penalty for failed logins."""
        return f"""\
listen = {self.host}
base_dir = {self.run_dir}
state_dir = {self.dir}/state
log_path = {self.dir}/dovecot.log
auth_failure_delay = 0
first_valid_uid = 1
default_internal_user = dovecot
default_login_user = dovenull
mail_location = maildir:{self.mail_dir}/%u
{self._passdbs()}
userdb {{
  driver = static
  args = uid=dovecot gid=dovecot home={self.mail_dir}/%u
}}
# A failed login must not slow down the next one from the same address.
service anvil {{
  unix_listener anvil-auth-penalty {{
    mode = 0
  }}
}}
"""

    def _protocol_config(self):
        if self.tls is None or self.starttls:
            plain_port, secure_listener = self.port, "    port = 0"
        else:
            plain_port = 0
            secure_listener = f"    address = {self.host}\n    port = {self.port}\n    ssl = yes"
        return f"""\
protocols = pop3
{self._ssl_config(required=True)}
disable_plaintext_auth = no
pop3_uidl_format = %08Xu%08Xv
service pop3-login {{
  inet_listener pop3 {{
    address = {self.host}
    port = {plain_port}
  }}
  inet_listener pop3s {{
{secure_listener}
  }}
}}
"""

    def _write_passwd(self):
        lines = "".join(f"{name}:{{PLAIN}}{password}::::::\n"
                        for name, password in self._users.items() if password is not None)
        _write(self.passwd_path, lines, 0o640)
        _chown(self.passwd_path, "root", "dovecot")
        # Dovecot re-reads the file when its time stamp (whole seconds) has
        # changed, looking at most once a second: give every change a new
        # stamp and, while running, let the second in which it looked end.
        self._passwd_stamp = max(int(time.time()), self._passwd_stamp + 1)
        os.utime(self.passwd_path, (self._passwd_stamp, self._passwd_stamp))
        if self.process is not None:
            time.sleep(1.02 - time.time() % 1.0)

    def _maildir(self, user):
        return os.path.join(self.mail_dir, user)

    def add_user(self, name, password=None):
        """Adds (or changes) a user with an empty mailbox; works while running.
        Without a password only a token (oauth2) opens the mailbox."""
        if ":" in name or "\n" in name or ":" in (password or "") or "\n" in (password or ""):
            raise ValueError("passwd-file fields cannot hold ':' or a line break")
        self._users[name] = password
        self._write_passwd()
        root = self._maildir(name)
        for sub in ("", "tmp", "new", "cur"):
            path = os.path.join(root, sub)
            os.makedirs(path, mode=0o700, exist_ok=True)
            _chown(path, "dovecot")
        return self

    def deliver(self, user, subject="Test message", body="Hello.\n", sender="sender@example.test"):
        """Delivers one message the way a delivery agent does: written into
        tmp/ and then moved into new/. Returns the message's file name."""
        if user not in self._users:
            raise KeyError(f"no such user: {user}")
        root = self._maildir(user)
        name = f"{int(time.time())}.M{next(self._serial)}P{os.getpid()}.velmora"
        text = (f"From: {sender}\r\nTo: {user}@example.test\r\n"
                f"Subject: {subject}\r\nDate: {email.utils.formatdate()}\r\n"
                f"Message-ID: <{name}@example.test>\r\n\r\n"
                + body.replace("\r\n", "\n").replace("\n", "\r\n"))
        staging = os.path.join(root, "tmp", name)
        with open(staging, "w", encoding="utf-8", newline="") as f:
            f.write(text)
        os.chmod(staging, 0o600)
        _chown(staging, "dovecot")
        os.rename(staging, os.path.join(root, "new", name))
        return name

    def _messages(self, user):
        root = self._maildir(user)
        paths = [os.path.join(root, sub, name)
                 for sub in ("new", "cur") for name in os.listdir(os.path.join(root, sub))]
        return sorted(paths, key=lambda p: (os.stat(p).st_mtime, os.path.basename(p)))

    def remove_messages(self, user, n=None):
        """Removes the oldest `n` messages (all when n is None); returns how many."""
        messages = self._messages(user)
        doomed = messages if n is None else messages[:n]
        for path in doomed:
            os.unlink(path)
        return len(doomed)

    def count(self, user):
        return len(self._messages(user))


class DovecotImap(Dovecot):
    """IMAP: a plain listener on `port` and, with `tls`, an imaps listener
    on `tls_port` (TLS from the first byte). `plaintext_login=False` makes
    the plain port refuse passwords (it then says LOGINDISABLED), as a
    provider that wants TLS does. `max_connections` is the limit of
    connections per user and address; `capability` the list the server
    offers once logged in (one without IDLE, say). With `tls` and
    `starttls` there is no imaps listener unless `tls_port` is given, and the
    plain port offers STARTTLS and takes no login before it (`ssl = required`).

    Users, deliveries and removals are those of the POP3 fixture; flags()
    tells every message's maildir flags, so that a test can show that a
    check changed none, and mark_seen() is a mail program reading one.
    `oauth2` is the POP3 fixture's: XOAUTH2 and OAUTHBEARER by
    introspection (SASL-IR is offered, as Dovecot always does)."""

    kind = "dovecot-imap"

    def __init__(self, users=None, address=LOOPBACK, port=None, tls=None, tls_port=None,
                 plaintext_login=True, max_connections=10, capability=None, starttls=False,
                 oauth2=None):
        super().__init__(users, address, port, tls, starttls=starttls, oauth2=oauth2)
        if tls is None or (self.starttls and tls_port is None):
            self.tls_port = None
        else:
            self.tls_port = tls_port or free_port(address)
        self.plaintext_login = plaintext_login
        self.max_connections = max_connections
        self.capability = capability

    def start(self):
        super().start()
        if self.tls_port is not None and not wait_port_open(self.host, self.tls_port, process=self.process):
            output = self.logs()
            self.stop()
            raise PeerError(f"{self.kind} did not listen on {self.host}:{self.tls_port}:\n{output}")
        return self

    def stop(self):
        super().stop()
        if self.tls_port is not None:
            wait_port_closed(self.host, self.tls_port, timeout=10.0)

    def restart(self):
        """Stops the server and starts it again on the same ports."""
        self.stop()
        return self.start()

    def _protocol_config(self):
        secure = "    port = 0" if self.tls_port is None else \
            f"    address = {self.host}\n    port = {self.tls_port}\n    ssl = yes"
        return f"""\
protocols = imap
{self._ssl_config(required=self.starttls)}
disable_plaintext_auth = {"no" if self.plaintext_login else "yes"}
mail_max_userip_connections = {self.max_connections}
{"" if self.capability is None else f"imap_capability = {self.capability}"}
service imap-login {{
  inet_listener imap {{
    address = {self.host}
    port = {self.port}
  }}
  inet_listener imaps {{
{secure}
  }}
}}
"""

    @staticmethod
    def _split_name(path):
        """A maildir file's unique part and its flag letters ("S" for seen)."""
        name = os.path.basename(path)
        unique, _, info = name.partition(":")
        return unique, info[2:] if info.startswith("2,") else ""

    def flags(self, user):
        """{unique name: flag letters} for every message of the user."""
        return dict(self._split_name(path) for path in self._messages(user))

    def unseen(self, user):
        return sum(1 for flags in self.flags(user).values() if "S" not in flags)

    def mark_seen(self, user, n=1):
        """Marks the oldest `n` unseen messages seen, as a mail program
        reading them does (moved into cur/ with the S flag); returns how many."""
        marked = 0
        for path in self._messages(user):
            unique, flags = self._split_name(path)
            if marked == n or "S" in flags:
                continue
            letters = "".join(sorted(set(flags + "S")))
            os.rename(path, os.path.join(self._maildir(user), "cur", f"{unique}:2,{letters}"))
            marked += 1
        return marked


class Dante(Peer):
    """SOCKS4 and SOCKS5 without authentication. With username_auth, SOCKS5
    clients must use the username/password method, which Dante checks against
    the system's own accounts (so the caller needs an existing account)."""

    kind = "dante"

    def __init__(self, address=LOOPBACK, port=None, username_auth=False):
        super().__init__(address, port)
        self.username_auth = username_auth
        self.config_path = os.path.join(self.dir, "danted.conf")

    def command(self):
        return ["danted", "-f", self.config_path, "-p", os.path.join(self.dir, "danted.pid")]

    def configure(self):
        method = "username" if self.username_auth else "none"
        _write(self.config_path, f"""\
logoutput: {self.dir}/danted.log
internal: {self.host} port = {self.port}
external: {self.host}
clientmethod: none
socksmethod: {method}
user.privileged: root
user.unprivileged: nobody
client pass {{
  from: 127.0.0.0/8 to: 0.0.0.0/0
}}
socks pass {{
  from: 127.0.0.0/8 to: 127.0.0.0/8
  command: connect
  protocol: tcp
}}
""")


class OpenSslServer(Peer):
    """OpenSSL's test server (`openssl s_server`) with a certificate and only
    the TLS versions given, e.g. ["-tls1"] or ["-tls1_3"]; it greets each
    connection that completes a handshake with nothing. TLS 1.0 and 1.1 need
    the security level lowered, which it always is here."""

    kind = "openssl"

    def __init__(self, certificate, versions, address=LOOPBACK, port=None):
        super().__init__(address, port)
        self.certificate = certificate
        self.versions = list(versions)

    def command(self):
        return ["openssl", "s_server", "-quiet", "-accept", f"{self.host}:{self.port}",
                "-cert", self.certificate.cert_path, "-key", self.certificate.key_path,
                "-cipher", "DEFAULT@SECLEVEL=0", *self.versions]


class Microsocks(Peer):
    """SOCKS5; with user and password it asks for the username method."""

    kind = "microsocks"

    def __init__(self, user=None, password=None, address=LOOPBACK, port=None):
        super().__init__(address, port)
        self.user = user
        self.password = password

    def command(self):
        args = ["microsocks", "-i", self.host, "-p", str(self.port)]
        if self.user is not None:
            args += ["-u", self.user, "-P", self.password or ""]
        return args


class Tinyproxy(Peer):
    """HTTP proxy; CONNECT to any port (no ConnectPort line); with user and
    password it asks for basic authentication (407 without, 401 when wrong)."""

    kind = "tinyproxy"

    def __init__(self, user=None, password=None, address=LOOPBACK, port=None):
        super().__init__(address, port)
        self.user = user
        self.password = password
        self.config_path = os.path.join(self.dir, "tinyproxy.conf")

    def command(self):
        return ["tinyproxy", "-d", "-c", self.config_path]

    def configure(self):
        log = os.path.join(self.dir, "tinyproxy.log")
        _write(log, "", 0o666)
        auth = f"BasicAuth {self.user} {self.password}\n" if self.user is not None else ""
        identity = "User nobody\nGroup nogroup\n" if _is_root() else ""
        _write(self.config_path, f"""\
{identity}Port {self.port}
Listen {self.host}
Timeout 60
LogFile "{log}"
LogLevel Info
MaxClients 200
Allow 127.0.0.0/8
DisableViaHeader Yes
{auth}""")


class Nginx(Peer):
    """Serves files from `root` on address:port. The weather plug-in always
    speaks to port 80, so each instance gets a loopback address of its own
    (a free 127.x.y.z unless `address` names one).

    `locations` maps an exact request path to the file that answers it, where
    the file may use the query's parameters as $arg_NAME; by default the
    weather service's two requests pick their fixtures by zipcode and by
    location key. A value ending in ';' is taken as the location's own
    directives instead."""

    kind = "nginx"

    WEATHER = {
        "/wxsvc/initialize.asp": "/init-$arg_zipcode.xml",
        "/wxsvc/curcon.asp": "/cc-$arg_lockey.xml",
    }

    def __init__(self, root, address=None, port=80, locations=None):
        super().__init__(address or free_loopback_address(port), port)
        self.root = os.path.abspath(root)
        self.locations = dict(self.WEATHER if locations is None else locations)
        self.config_path = os.path.join(self.dir, "nginx.conf")

    def command(self):
        return ["nginx", "-c", self.config_path, "-p", self.dir + "/",
                "-e", os.path.join(self.dir, "error.log")]

    def configure(self):
        self._make_readable(self.root)
        if not _others_can_reach(self.root):
            raise PeerError(f"nginx's workers cannot reach {self.root}")
        for sub in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"):
            os.makedirs(os.path.join(self.dir, "temp", sub), exist_ok=True)
        blocks = []
        for path, answer in self.locations.items():
            body = answer if answer.rstrip().endswith(";") else f"try_files {answer} =404;"
            blocks.append(f"    location = {path} {{ {body} }}")
        identity = "user nobody nogroup;\n" if _is_root() else ""
        _write(self.config_path, f"""\
{identity}daemon off;
worker_processes 1;
pid {self.dir}/nginx.pid;
error_log {self.dir}/error.log;
events {{ worker_connections 512; }}
http {{
  access_log {self.dir}/access.log;
  client_body_temp_path {self.dir}/temp/client_body;
  proxy_temp_path {self.dir}/temp/proxy;
  fastcgi_temp_path {self.dir}/temp/fastcgi;
  uwsgi_temp_path {self.dir}/temp/uwsgi;
  scgi_temp_path {self.dir}/temp/scgi;
  types {{ text/xml xml; text/html html; }}
  default_type text/plain;
  server {{
    listen {self.host}:{self.port};
    server_name _;
    root {self.root};
{chr(10).join(blocks)}
  }}
}}
""")

    def put(self, name, content):
        """Writes a fixture file under the root (works while running)."""
        path = os.path.join(self.root, name.lstrip("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        mode = "wb" if isinstance(content, bytes) else "w"
        with open(path, mode) as f:
            f.write(content)
        os.chmod(path, 0o644)
        return path

    @staticmethod
    def _make_readable(root):
        os.chmod(root, os.stat(root).st_mode | 0o555)
        for folder, dirs, files in os.walk(root):
            for name in dirs:
                path = os.path.join(folder, name)
                os.chmod(path, os.stat(path).st_mode | 0o555)
            for name in files:
                path = os.path.join(folder, name)
                os.chmod(path, os.stat(path).st_mode | 0o444)


class Lighttpd(Peer):
    """Serves `root` on address:port (a loopback address of its own on port
    80 by default, like Nginx) and runs the files whose extension `cgi` names
    as CGI scripts with the program it gives. A script's output goes out as
    it comes, so an answer without a length reaches an HTTP/1.1 client in
    chunked transfer coding, a chunk for each flush of the script."""

    kind = "lighttpd"

    def __init__(self, root, address=None, port=80, cgi=None):
        super().__init__(address or free_loopback_address(port), port)
        self.root = os.path.abspath(root)
        self.cgi = dict(cgi or {".asp": "/usr/bin/python3"})
        self.config_path = os.path.join(self.dir, "lighttpd.conf")

    def command(self):
        return ["lighttpd", "-D", "-f", self.config_path]

    def configure(self):
        Nginx._make_readable(self.root)
        if not _others_can_reach(self.root):
            raise PeerError(f"lighttpd's scripts cannot reach {self.root}")
        # The logs are opened once lighttpd has dropped to its user.
        _chown(self.dir, "nobody", "nogroup")
        identity = 'server.username = "nobody"\nserver.groupname = "nogroup"\n' if _is_root() else ""
        assign = ", ".join(f'"{ext}" => "{program}"' for ext, program in self.cgi.items())
        _write(self.config_path, f"""\
server.document-root = "{self.root}"
server.bind = "{self.host}"
server.port = {self.port}
server.modules = ("mod_accesslog", "mod_cgi")
server.errorlog = "{self.dir}/error.log"
accesslog.filename = "{self.dir}/access.log"
server.stream-response-body = 2
{identity}cgi.assign = ({assign})
""")

    put = Nginx.put
