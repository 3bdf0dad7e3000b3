"""Courier IMAP and Cyrus IMAP on loopback, run from their Debian packages
unpacked (never installed: both conflict with Dovecot's packages, which the
tests use). tools/setup downloads and unpacks them into UNPACKED_ROOT.

Each server gets a folder of its own (its configuration, its users'
passwords, its mail), listens on 127.0.0.1 only, runs its mail processes as
an unprivileged user and is stopped by its process group (Peer.stop).

- Courier: the programs find their configuration, the authentication
  daemon's socket and their helper programs only at the paths they were
  built with (/etc/courier, /run/courier, /usr/lib/courier-authlib,
  /usr/libexec/gam_server). So the server runs in a mount namespace of its
  own (unshare) in which the unpacked /usr lies over the system's, this
  folder's etc/courier lies on /etc/courier and /run is empty: nothing
  outside that namespace sees any of it. Users are in a userdb of the
  benchmark's own, read by Courier's own authdaemond. Debian's
  /etc/courier/imapd is used as shipped; only the address, the port and
  STARTTLS (no certificate here) are changed, and IMAP_ENHANCEDIDLE when
  asked for.
- Cyrus: its configuration paths are options (-C, -M), its programs named by
  full path in cyrus.conf; users are in a sasldb of the benchmark's own.
  Mail comes in over LMTP on a socket in this folder, as a delivery agent
  brings it. cyrus.conf has `idled` in its DAEMON section only when asked.
"""

import email.utils
import itertools
import os
import pwd
import grp
import signal
import smtplib
import subprocess
import time

from peers import Peer, PeerError

__all__ = ["UNPACKED_ROOT", "CourierImap", "CyrusImap", "unpacked_missing"]

# Where tools/setup unpacks the packages (a usr/, etc/ tree).
UNPACKED_ROOT = "/opt/velmora-mail-servers/root"

LIBRARY_DIRS = ["usr/lib", "usr/lib/x86_64-linux-gnu", "usr/lib/courier-authlib"]

# The uid and gid the servers' mail processes run as when started by root.
MAIL_USER = "nobody"


def _is_root():
    return os.geteuid() == 0


def _mail_ids():
    if _is_root():
        entry = pwd.getpwnam(MAIL_USER)
        return entry.pw_uid, entry.pw_gid
    return os.getuid(), os.getgid()


def _chown_tree(path, uid, gid):
    if not _is_root():
        return
    os.chown(path, uid, gid)
    for folder, dirs, files in os.walk(path):
        for name in dirs + files:
            os.chown(os.path.join(folder, name), uid, gid, follow_symlinks=False)


def _write(path, text, mode=0o644):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    os.chmod(path, mode)


def unpacked_missing(root=UNPACKED_ROOT):
    """What is missing to run the unpacked servers ("" when nothing): the
    folder, or a library a program needs that neither the system nor the
    folder has."""
    programs = ["usr/sbin/couriertcpd", "usr/bin/imapd", "usr/lib/courier/courier/imaplogin",
                "usr/lib/courier/courier-authlib/authdaemond", "usr/libexec/gam_server",
                "usr/lib/cyrus/bin/master", "usr/lib/cyrus/bin/imapd", "usr/lib/cyrus/bin/idled",
                "usr/lib/cyrus/bin/lmtpd", "usr/sbin/saslpasswd2"]
    absent = [p for p in programs if not os.path.exists(os.path.join(root, p))]
    if absent:
        return f"{root} lacks {', '.join(absent)} (tools/setup unpacks Courier and Cyrus there)"
    env = dict(os.environ, LD_LIBRARY_PATH=":".join(os.path.join(root, d) for d in LIBRARY_DIRS))
    for p in programs:
        out = subprocess.run(["ldd", os.path.join(root, p)], env=env, capture_output=True, text=True).stdout
        lost = [line.split()[0] for line in out.splitlines() if "not found" in line]
        if lost:
            return f"{p} needs {', '.join(lost)}, in neither the system nor {root}"
    return ""


class _MaildirUsers:
    """Users with maildirs under the peer's folder, delivered to as a
    delivery agent does (written into tmp/, moved into new/)."""

    def _init_maildirs(self, users):
        self.users = dict(users)
        self.mail_dir = os.path.join(self.dir, "mail")
        self._serial = itertools.count()

    def maildir(self, user):
        return os.path.join(self.mail_dir, user, "Maildir")

    def _make_maildirs(self, uid, gid):
        for user in self.users:
            for sub in ("tmp", "new", "cur"):
                os.makedirs(os.path.join(self.maildir(user), sub), mode=0o700, exist_ok=True)
        os.chmod(self.mail_dir, 0o755)
        _chown_tree(self.mail_dir, uid, gid)

    def deliver(self, user, subject="Test message"):
        root = self.maildir(user)
        name = f"{int(time.time())}.M{next(self._serial)}P{os.getpid()}.velmora"
        staging = os.path.join(root, "tmp", name)
        with open(staging, "w", encoding="utf-8", newline="") as f:
            f.write(_message(user, subject, name))
        os.chmod(staging, 0o600)
        if _is_root():
            os.chown(staging, *_mail_ids())
        os.rename(staging, os.path.join(root, "new", name))


def _sha512_crypt(password):
    """A SHA-512 crypt hash with a random salt, as userdb keeps passwords
    (openssl's: Python's crypt module is gone from 3.13)."""
    out = subprocess.run(["openssl", "passwd", "-6", "-stdin"], input=password + "\n", capture_output=True,
                         text=True, check=True).stdout.strip()
    if not out.startswith("$6$"):
        raise RuntimeError(f"openssl passwd gave no SHA-512 hash: {out!r}")
    return out


def _message(user, subject, name):
    return (f"From: sender@example.test\r\nTo: {user}@example.test\r\nSubject: {subject}\r\n"
            f"Date: {email.utils.formatdate()}\r\nMessage-ID: <{name}@example.test>\r\n\r\nHello.\r\n")


def _courier_start_script():
    """The shell lines run inside the mount namespace ($1 the unpacked root,
    $2 the peer's folder, $3 IMAP_ENHANCEDIDLE, $4 the port): the unpacked /usr over the system's, the
    folder's /etc/courier, an empty /run; then authdaemond, and couriertcpd
    in the namespace's first process, so that stopping the process group
    stops the server."""
    return r"""set -e
root=$1; dir=$2; ENHANCED=$3; PORT=$4
mount -t overlay overlay -o "lowerdir=$root/usr:/usr" /usr
mount -t overlay overlay -o "lowerdir=$dir/etc:/etc" /etc
mount --bind "$dir/etc/courier" /etc/courier
mount -t tmpfs -o mode=0755 tmpfs /run
mkdir -p /run/courier/authdaemon
export LD_LIBRARY_PATH=/usr/lib:/usr/lib/x86_64-linux-gnu:/usr/lib/courier-authlib
/usr/sbin/makeuserdb
/usr/lib/courier/courier-authlib/authdaemond &
tries=0
until [ -S /run/courier/authdaemon/socket ]; do
  tries=$((tries + 1)); [ $tries -lt 100 ] || { echo "authdaemond made no socket" >&2; exit 1; }
  sleep 0.05
done
exec env -i LD_LIBRARY_PATH="$LD_LIBRARY_PATH" PATH=/usr/bin:/bin ENHANCED="$ENHANCED" LISTEN_PORT="$PORT" \
  /bin/sh -c 'set -a; prefix=/usr; exec_prefix=/usr; sbindir=/usr/sbin; bindir=/usr/bin
. /etc/courier/imapd
IMAP_STARTTLS=NO
IMAP_ENHANCEDIDLE=$ENHANCED
exec /usr/sbin/couriertcpd -address=127.0.0.1 -maxprocs=$MAXDAEMONS -maxperip=$MAXPERIP $TCPDOPTS \
  $LISTEN_PORT /usr/lib/courier/courier/imaplogin /usr/bin/imapd $MAILDIRPATH'
"""


class CourierImap(_MaildirUsers, Peer):
    """Courier IMAP with Debian's settings; `enhanced_idle` sets
    IMAP_ENHANCEDIDLE=1 (Courier then watches the mailbox with gamin and
    tells IDLE clients at once; otherwise it looks every IMAP_IDLE_TIMEOUT,
    60 s as Debian ships it)."""

    kind = "courier-imap"

    def __init__(self, users, enhanced_idle=False, root=UNPACKED_ROOT, **kwargs):
        super().__init__(**kwargs)
        self._init_maildirs(users)
        self.enhanced_idle = enhanced_idle
        self.root = root
        self._namespace = None

    def configure(self):
        uid, gid = _mail_ids() if _is_root() else (0, 0)  # without root: root of its own user namespace
        self._make_maildirs(*_mail_ids())
        etc = os.path.join(self.dir, "etc", "courier")
        os.makedirs(etc, exist_ok=True)
        with open(os.path.join(self.root, "etc/courier/imapd"), encoding="utf-8") as f:
            _write(os.path.join(etc, "imapd"), f.read())
        with open(os.path.join(self.root, "etc/courier/authdaemonrc"), encoding="utf-8") as f:
            rc = f.read()
        rc = "\n".join('authmodulelist="authuserdb"' if line.startswith("authmodulelist=") else line
                       for line in rc.splitlines()) + "\n"
        _write(os.path.join(etc, "authdaemonrc"), rc)
        lines = []
        for user, password in self.users.items():
            if any(c in user + password for c in "|\t\n"):
                raise ValueError("userdb fields cannot hold '|', a tab or a line break")
            hashed = _sha512_crypt(password)
            home = os.path.join(self.mail_dir, user)
            lines.append(f"{user}\tuid={uid}|gid={gid}|home={home}|mail={self.maildir(user)}|systempw={hashed}\n")
        _write(os.path.join(etc, "userdb"), "".join(lines), 0o600)
        _write(os.path.join(self.dir, "start.sh"), _courier_start_script())

    def command(self):
        unshare = ["unshare", "--mount", "--propagation", "private"]
        if not _is_root():
            unshare[1:1] = ["--map-root-user"]
        return unshare + ["/bin/sh", os.path.join(self.dir, "start.sh"), self.root, self.dir,
                          "1" if self.enhanced_idle else "0", str(self.port)]

    def start(self):
        super().start()
        self._namespace = os.readlink(f"/proc/{self.pid}/ns/mnt")
        return self

    def stop(self):
        # gamin's server (started by imapd with enhanced IDLE) leaves the
        # process group: it is found as a process of this server's own
        # mount namespace and stopped by its id.
        namespace, self._namespace = self._namespace, None
        super().stop()
        if namespace:
            for pid in _processes_in_namespace(namespace):
                try:
                    os.kill(pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass


def _processes_in_namespace(namespace):
    pids = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.readlink(f"/proc/{entry}/ns/mnt") == namespace:
                    pids.append(int(entry))
            except OSError:
                pass
    return pids


class CyrusImap(Peer):
    """Cyrus IMAP with Debian's imapd.conf settings (paths moved into the
    peer's folder); `idled` adds the idled daemon to cyrus.conf, through
    which lmtpd tells idling imapd processes at once. Without it imapd looks
    every imapidlepoll, 60 s by default."""

    kind = "cyrus-imap"
    admin = "velmora-admin"

    def __init__(self, users, idled=False, root=UNPACKED_ROOT, **kwargs):
        super().__init__(**kwargs)
        self.users = dict(users)
        self.idled = idled
        self.root = root
        self.admin_password = os.urandom(12).hex()
        self._serial = itertools.count()

    @property
    def lmtp_socket(self):
        return os.path.join(self.dir, "conf", "socket", "lmtp")

    def _bin(self, name):
        return os.path.join(self.root, "usr/lib/cyrus/bin", name)

    def _user_name(self):
        return pwd.getpwuid(_mail_ids()[0]).pw_name

    def configure(self):
        d = self.dir
        for sub in ("conf/proc", "conf/lock", "conf/socket", "conf/db", "conf/log", "spool", "sieve"):
            os.makedirs(os.path.join(d, sub), exist_ok=True)
        uid, gid = _mail_ids()
        conf = os.path.join(d, "imapd.conf")
        _write(conf, f"""\
configdirectory: {d}/conf
proc_path: {d}/conf/proc
mboxname_lockpath: {d}/conf/lock
defaultpartition: default
partition-default: {d}/spool
altnamespace: no
unixhierarchysep: no
lmtp_downcase_rcpt: yes
allowanonymouslogin: no
popminpoll: 1
autocreate_quota: 0
umask: 077
sieveusehomedir: false
sievedir: {d}/sieve
hashimapspool: true
allowplaintext: yes
sasl_pwcheck_method: auxprop
sasl_auxprop_plugin: sasldb
sasl_sasldb_path: {d}/sasldb2
sasl_auto_transition: no
lmtpsocket: {self.lmtp_socket}
idlesocket: {d}/conf/socket/idle
notifysocket: {d}/conf/socket/notify
syslog_prefix: velmora-cyrus
servername: localhost
admins: {self.admin}
cyrus_user: {self._user_name()}
cyrus_group: {grp.getgrgid(gid).gr_name}
""")
        c = f" -C {conf}"
        daemon = f'DAEMON {{\n  idled cmd="{self._bin("idled")}{c}"\n}}\n' if self.idled else ""
        _write(os.path.join(d, "cyrus.conf"), f"""\
START {{
  recover cmd="{self._bin("ctl_cyrusdb")}{c} -r"
}}
SERVICES {{
  imap cmd="{self._bin("imapd")}{c}" listen="{self.host}:{self.port}" prefork=0 maxchild=100
  lmtpunix cmd="{self._bin("lmtpd")}{c}" listen="{self.lmtp_socket}" prefork=0 maxchild=20
}}
EVENTS {{
  checkpoint cmd="{self._bin("ctl_cyrusdb")}{c} -c" period=30
}}
{daemon}""")
        for user, password in [(self.admin, self.admin_password), *self.users.items()]:
            subprocess.run([os.path.join(self.root, "usr/sbin/saslpasswd2"), "-p", "-c", "-f",
                            os.path.join(d, "sasldb2"), "-u", "localhost", user],
                           input=password.encode(), env=self._env(), check=True, capture_output=True)
        _chown_tree(d, uid, gid)

    def _env(self):
        return dict(os.environ, LD_LIBRARY_PATH=os.path.join(self.root, "usr/lib/x86_64-linux-gnu"))

    def command(self):
        master = [self._bin("master"), "-C", os.path.join(self.dir, "imapd.conf"),
                  "-M", os.path.join(self.dir, "cyrus.conf"), "-p", os.path.join(self.dir, "master.pid"), "-D"]
        env = ["env", f"LD_LIBRARY_PATH={self._env()['LD_LIBRARY_PATH']}"]
        if _is_root():
            return ["setpriv", f"--reuid={MAIL_USER}", f"--regid={grp.getgrgid(_mail_ids()[1]).gr_name}",
                    "--clear-groups", *env, *master]
        return env + master

    def start(self):
        super().start()
        self._create_inboxes()
        return self

    def _create_inboxes(self):
        import imaplib
        deadline = time.monotonic() + 15
        while True:
            try:
                client = imaplib.IMAP4(self.host, self.port, timeout=10)
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise PeerError(f"cyrus: no IMAP on {self.host}:{self.port}")
                time.sleep(0.1)
        try:
            client.login(self.admin, self.admin_password)
            for user in self.users:
                status, answer = client.create(f"user.{user}")
                if status != "OK":
                    raise PeerError(f"cyrus: CREATE user.{user}: {answer}")
        finally:
            client.logout()

    def deliver(self, user, subject="Test message"):
        """Over LMTP, as a delivery agent brings mail to Cyrus."""
        name = f"{int(time.time())}.M{next(self._serial)}P{os.getpid()}.velmora"
        with smtplib.LMTP(self.lmtp_socket) as lmtp:
            lmtp.sendmail("sender@example.test", [user], _message(user, subject, name).encode())
