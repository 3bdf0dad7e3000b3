"""What the benchmarks, the soak and the lifecycle runs share: the machine
they ran on, tables, the settings files of a benchmark,
the development host's own process (its CPU time, memory and open files,
read from /proc), and peers sized for hundreds of parallel clients.

Every figure is measured on loopback peers started for the run; nothing
leaves the machine.
"""

import os
import re
import select
import shlex
import socket
import statistics
import sys
import threading
import time

from devhost import SOURCE, DevHost
from peers import Dovecot, Nginx, live_processes_of_group
from settings_files import Account, write_pop3_ini, write_skyvane_ini

__all__ = [
    "SOURCE", "machine_lines", "print_table", "rerun_line", "percentile", "median",
    "Account", "mail_accounts", "write_bench_pop3_ini", "write_bench_skyvane_ini",
    "HostProcess", "process_cpu_seconds", "BenchDovecot", "BenchNginx", "weather_fixture_xml", "entry_times",
    "weather_root", "transcript_kept_kib", "WireRecorder", "wire_seconds", "spread", "verdict", "print_verdicts",
    "COUNT_TEXT", "shown_counts", "wait_until", "host_line", "thread_wakeups",
]


# ---- Reporting ----

def machine_lines():
    """nproc, CPU model and memory of this machine, as lines for a report."""
    model = "unknown"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    memory_kib = 0
    try:
        with open("/proc/meminfo") as f:
            for line in f:
                if line.startswith("MemTotal:"):
                    memory_kib = int(line.split()[1])
    except OSError:
        pass
    return [f"machine: {os.cpu_count()} CPUs (nproc), {model}, {memory_kib / 1048576:.1f} GiB memory"]


def print_table(title, headers, rows, out=None):
    """A plain-text table; every cell is shown with str()."""
    out = out or sys.stdout
    cells = [[str(c) for c in row] for row in rows]
    widths = [max(len(h), *(len(r[i]) for r in cells)) if cells else len(h) for i, h in enumerate(headers)]
    line = "  ".join(h.ljust(w) for h, w in zip(headers, widths))
    print(f"\n{title}", file=out)
    print(line, file=out)
    print("  ".join("-" * w for w in widths), file=out)
    for row in cells:
        print("  ".join(c.ljust(w) for c, w in zip(row, widths)), file=out)
    out.flush()


def rerun_line(script, args):
    """The command that reruns the benchmark `script` (its __file__) with
    the arguments it was given."""
    path = os.path.relpath(os.path.abspath(script), SOURCE)
    return "rerun: " + " ".join(shlex.quote(a) for a in ["python3", path, *args])


def percentile(values, fraction):
    """The value below which `fraction` of `values` lie (nearest rank)."""
    ordered = sorted(values)
    if not ordered:
        return float("nan")
    rank = max(1, min(len(ordered), int(round(fraction * len(ordered) + 0.5))))
    return ordered[rank - 1]


def median(values):
    return statistics.median(values) if values else float("nan")


def spread(values, scale=1.0, digits=2):
    """"lowest to highest" of `values` (each times `scale`), for a table cell."""
    if not values:
        return "-"
    return f"{min(values) * scale:.{digits}f} to {max(values) * scale:.{digits}f}"


def verdict(met):
    """"met" or "MISSED"; "-" for a figure shown beside the targets that has
    none of its own (met None)."""
    if met is None:
        return "-"
    return "met" if met else "MISSED"


def print_verdicts(rows, out=None):
    """The design's targets beside the figures of this run: rows of (what,
    target, measured, met), met None for an informational row."""
    print_table("Targets", ["what", "target", "measured", "verdict"],
                [[what, target, measured, verdict(met)] for what, target, measured, met in rows], out)


# ---- What a host's transcript shows ----

# An account entry's text with its count: "acct12 (3)".
COUNT_TEXT = re.compile(r"^acct(\d+) \((\d+)\)$")


def shown_counts(records):
    """entryId -> (t, count) of the latest count shown per account entry."""
    shown = {}
    for r in records:
        if r.get("what") == "listUpdateText":
            match = COUNT_TEXT.match(r.get("text") or "")
            if match:
                shown[r["entryId"]] = (r["t"], int(match.group(2)))
    return shown


def host_line(records, what, **fields):
    """The first record of `what` made on the host's thread whose fields
    hold the values given (None when there is none)."""
    for r in records:
        if r.get("what") == what and r.get("thread") == "host" and all(r.get(k) == v for k, v in fields.items()):
            return r
    return None


def wait_until(host, condition, timeout, what):
    """Waits until `condition` holds for the host's transcript records."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition(host.records()):
            return
        if not host.running():
            break
        time.sleep(0.05)
    raise RuntimeError(f"{what} did not happen within {timeout} s\n{host.describe()}")


# ---- Settings files (written by the harness's settings_files) ----

def mail_accounts(pop, n, interval):
    """Accounts u0 .. u(n-1), password pwN, shown as acctN, on `pop` (a
    Dovecot that knows them), checked every `interval` seconds."""
    return [Account(f"u{i}@example.test", username=f"u{i}", password=f"pw{i}", server=pop.host, port=pop.port,
                    attempt=interval, display=f"acct{i}") for i in range(n)]


def write_bench_pop3_ini(folder, accounts):
    """pop3.ini for a benchmark: alerts off (a benchmark measures checks,
    not tray pop-ups), the section on."""
    return write_pop3_ini(folder, accounts, use_alert=0, use_section=1)


def write_bench_skyvane_ini(folder, zipcodes, service_host):
    """skyvane.ini watching `zipcodes` at the service `service_host`, the group expanded."""
    return write_skyvane_ini(folder, zipcodes, expanded=1, service_host=service_host)


def weather_fixture_xml(zipcode, temperature=71):
    """The two answers of the weather service for `zipcode`: the initialize
    answer (keys, city, state, pages) and the current conditions."""
    init = ('<?xml version="1.0" encoding="utf-8"?>\n<adc_database><local>'
            f"<LocKey>K{zipcode}</LocKey><OBS>O{zipcode}</OBS>"
            f"<CityName>City{zipcode}</CityName><StateCode>MA</StateCode>"
            f"<HomePage>http://weather.example/{zipcode}</HomePage>"
            f"<ForecastPage>http://weather.example/{zipcode}/forecast</ForecastPage>"
            f"<CurCondPage>http://weather.example/{zipcode}/now</CurCondPage>"
            "</local></adc_database>\n")
    current = ('<?xml version="1.0" encoding="utf-8"?>\n<adc_database><currentconditions>'
               f"<Temperature>{temperature}</Temperature><FeelsLike>{temperature + 2}</FeelsLike>"
               "<WeatherText>Sunny</WeatherText><WeatherSym>1</WeatherSym><UVIndex>5</UVIndex>"
               "</currentconditions></adc_database>\n")
    return init, current


def entry_times(records, what="listUpdateText"):
    """Transcript times (ms) of `what` calls, per entry id, in order."""
    times = {}
    for r in records:
        if r.get("what") == what and r.get("entryId") is not None:
            times.setdefault(r["entryId"], []).append(r["t"])
    return times


# ---- The development host's own process ----

def process_cpu_seconds(pid):
    """CPU seconds of process `pid` so far, read from its CPU clock: Linux
    gives another process's clock the id ~pid << 3 | 2 (CPUCLOCK_SCHED)."""
    return time.clock_gettime(((~pid) << 3) | 2)


class HostProcess:
    """The Linux process that runs velmora-devhost.exe inside Wine (the
    shared wineserver is not counted: it serves every Wine program)."""

    def __init__(self, host, timeout=30.0):
        self.pid = self._find(host, timeout)

    @staticmethod
    def _find(host, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for pid in live_processes_of_group(host.process.pid):
                try:
                    with open(f"/proc/{pid}/cmdline", "rb") as f:
                        cmdline = f.read().lower()
                except OSError:
                    continue
                # Wine shows the Windows command line, the program first.
                if re.match(rb"^[^\0 ]*velmora-devhost\.exe(?:[\0 ]|$)", cmdline):
                    return pid
            if not host.running():
                raise RuntimeError(f"the host exited before it could be measured\n{host.describe()}")
            time.sleep(0.1)
        raise RuntimeError("the host's Wine process did not show up")

    def cpu_seconds(self):
        """CPU time used so far, from the process's CPU clock (nanoseconds;
        /proc/PID/stat counts only whole clock ticks)."""
        return process_cpu_seconds(self.pid)

    def status_kib(self, name):
        """A "kB" line of /proc/PID/status (VmHWM, VmRSS, RssAnon, ...)."""
        with open(f"/proc/{self.pid}/status") as f:
            for line in f:
                if line.startswith(name + ":"):
                    return int(line.split()[1])
        raise KeyError(name)

    def open_files(self):
        """Open file descriptors: Wine keeps a descriptor for every socket and
        many other handles the process holds."""
        return len(os.listdir(f"/proc/{self.pid}/fd"))

    def threads(self):
        return len(os.listdir(f"/proc/{self.pid}/task"))


def thread_wakeups(pid):
    """tid -> voluntary context switches (wakeups after a wait) of every
    thread of `pid`."""
    counts = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches:"):
                        counts[int(tid)] = int(line.split()[1])
        except OSError:
            continue
    return counts


# A development host run with a script keeps its newest transcript lines in
# memory for the script's wait-for, dropping the oldest once their texts
# pass 4 MiB (devhost/transcript/transcript.cpp). Each is a std::string built by
# appending, so its capacity is the doubling step at or above its length, on
# a heap block with its own header, in a deque element: that memory is the
# host's, not the plug-ins'.
HOST_KEPT_BYTES = 4 * 1024 * 1024
HOST_BYTES_PER_KEPT_LINE = 16 + 28  # heap block header, deque element


def kept_line_bytes(length):
    capacity = 15
    while capacity < length:
        capacity *= 2
    return capacity + 1 + HOST_BYTES_PER_KEPT_LINE


def transcript_kept_kib(path):
    """What a host with a script holds of the transcript at `path` in
    memory (KiB): the newest lines whose texts fit in HOST_KEPT_BYTES."""
    with open(path, "rb") as f:
        lines = [line for line in f.read().split(b"\n") if line]
    kept, text_bytes = 0.0, 0
    for line in reversed(lines):
        text_bytes += len(line)
        if text_bytes > HOST_KEPT_BYTES:
            break
        kept += kept_line_bytes(len(line))
    return kept / 1024


# ---- Loopback servers and relays ----

class LoopbackServer:
    """A listener on a free loopback port whose every connection is served
    by `serve(client, accepted)` on a thread of its own (`accepted`: what
    `accepted(when)` gave for it in the accept loop, by default the
    monotonic time of the accept). stop() closes the listener."""

    def __init__(self, host="127.0.0.1", backlog=64):
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind((host, 0))
        self.listener.listen(backlog)
        self.host, self.port = self.listener.getsockname()
        self._stopping = False
        threading.Thread(target=self._accept_loop, daemon=True).start()

    def _accept_loop(self):
        while not self._stopping:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            accepted = self.accepted(time.monotonic())
            threading.Thread(target=self.serve, args=(client, accepted), daemon=True).start()

    def accepted(self, when):
        return when

    def serve(self, client, accepted):
        raise NotImplementedError

    def stop(self):
        self._stopping = True
        self.listener.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
        return False


def relay_both_ways(client, server_address, passed):
    """Connects to the server and passes bytes both ways as they come until
    either side closes or fails; `passed(side, data, when)` hears of each
    piece once it is passed on ("c" from the client, "s" from the server;
    `when` the monotonic time it arrived). Closes both sockets."""
    client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    try:
        server = socket.create_connection(server_address)
    except OSError:
        client.close()
        return
    server.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    ends = {client: ("c", server), server: ("s", client)}
    try:
        while True:
            readable, _, _ = select.select([client, server], [], [])
            for sock in (client, server):
                if sock not in readable:
                    continue
                data = sock.recv(65536)
                if not data:
                    return
                when = time.monotonic()
                side, other = ends[sock]
                other.sendall(data)
                passed(side, data, when)
    except OSError:
        pass
    finally:
        client.close()
        server.close()


def read_reply(sock, buffered):
    """One reply line from a blocking socket; `buffered` (a one-item list)
    keeps what came after it."""
    while b"\n" not in buffered[0]:
        data = sock.recv(4096)
        if not data:
            raise ConnectionError("the server closed")
        buffered[0] += data
    line, buffered[0] = buffered[0].split(b"\n", 1)
    return line


# ---- Times on the wire ----

class WireRecorder(LoopbackServer):
    """A TCP relay on loopback in front of one server: each connection made
    to it is passed on to the server byte for byte, and the recorder notes
    when the client connected, when its QUIT line came through and when it
    closed (time.monotonic(), in seconds). Both clients of a comparison go
    through the same kind of relay, so its own cost (one more hop each
    way, tens of microseconds) is in both.

        with WireRecorder(pop.host, pop.port) as wire:
            ... connect to wire.host, wire.port ...
            session = wire.wait_sessions(1)[0]   # {"connected", "quit", "closed"}
    """

    def __init__(self, server_host, server_port, host="127.0.0.1"):
        self.server = (server_host, server_port)
        self._sessions = []
        self._lock = threading.Condition()
        super().__init__(host)

    def serve(self, client, accepted):
        session = {"connected": accepted, "quit": None, "closed": None}
        sent = [b""]  # the client's bytes so far, up to the QUIT line

        def passed(side, data, when):
            if side != "c" or session["quit"] is not None:
                return
            sent[0] = (sent[0] + data)[-4096:]
            if re.search(rb"(^|\n)QUIT\r?\n", sent[0]):
                session["quit"] = when

        relay_both_ways(client, self.server, passed)
        session["closed"] = time.monotonic()
        with self._lock:
            self._sessions.append(session)
            self._lock.notify_all()

    def sessions(self):
        """The finished connections so far, in the order they closed."""
        with self._lock:
            return list(self._sessions)

    def wait_sessions(self, n, timeout=60.0):
        """Waits until n connections have finished; returns them all."""
        deadline = time.monotonic() + timeout
        with self._lock:
            while len(self._sessions) < n:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError(f"{len(self._sessions)} of {n} connections through the relay finished")
                self._lock.wait(left)
            return list(self._sessions)


def wire_seconds(session, until="quit"):
    """Connect to QUIT of one relayed connection (None when no QUIT came);
    with until="closed", connect to its close (for TLS, whose QUIT the relay
    cannot read)."""
    if session[until] is None:
        return None
    return session[until] - session["connected"]


# ---- Peers for many parallel clients ----

def many_clients_config(clients, services):
    """Dovecot lines that let `clients` log in at once: the process limits of
    each of `services` (the protocol's login and mail services) and of auth."""
    limit = max(100, clients + 20)
    lines = [f"default_process_limit = {limit}\n", f"default_client_limit = {max(1000, 2 * limit)}\n"]
    lines += [f"service {name} {{\n  process_limit = {limit}\n}}\n" for name in services]
    lines.append(f"service auth {{\n  client_limit = {max(1000, 2 * limit + 100)}\n}}\n")
    return "".join(lines)


class BenchDovecot(Dovecot):
    """The harness's Dovecot, allowed as many parallel logins as the largest
    benchmark makes (its defaults queue clients beyond 100 processes). The
    plug-in and the reference clients meet the same server."""

    def __init__(self, clients=100, **kwargs):
        self.clients = clients
        super().__init__(**kwargs)

    def configure(self):
        super().configure()
        with open(self.config_path, "a", encoding="utf-8") as f:
            f.write(many_clients_config(self.clients, ["pop3-login"]))


class BenchNginx(Nginx):
    """The harness's nginx with room for as many open connections as the
    largest benchmark keeps (its default allows 512)."""

    def __init__(self, root, clients=512, **kwargs):
        self.clients = clients
        super().__init__(root, **kwargs)

    def configure(self):
        super().configure()
        limit = max(512, 2 * self.clients + 64)
        with open(self.config_path, encoding="utf-8") as f:
            text = f.read()
        text = text.replace("worker_connections 512;", f"worker_connections {limit};")
        text = text.replace("worker_processes 1;", f"worker_processes 1;\nworker_rlimit_nofile {2 * limit};")
        with open(self.config_path, "w", encoding="utf-8") as f:
            f.write(text)


def weather_root(folder, zipcodes):
    """Fixture files for nginx's weather locations, one pair per zipcode."""
    os.makedirs(folder, exist_ok=True)
    os.chmod(folder, 0o755)
    for zipcode in zipcodes:
        init, current = weather_fixture_xml(zipcode)
        for name, text in ((f"init-{zipcode}.xml", init), (f"cc-K{zipcode}.xml", current)):
            path = os.path.join(folder, name)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            os.chmod(path, 0o644)
    return folder


def start_weather_service(test, prefix, zipcodes):
    """nginx serving the fixtures of `zipcodes` behind a weather front on its
    own loopback port 80 that gives the other zipcodes the weather faults;
    stopped by the test's clean-ups. Returns (root, nginx, front)."""
    import shutil
    import tempfile
    from soak_servers import WEATHER_FAULTS, WeatherFront
    from peers import free_loopback_address
    root = weather_root(tempfile.mkdtemp(prefix=prefix), zipcodes)
    test.addCleanup(shutil.rmtree, root, True)
    nginx = BenchNginx(root)
    nginx.start()
    test.addCleanup(nginx.cleanup)
    front = WeatherFront(free_loopback_address(80), nginx, WEATHER_FAULTS)
    test.addCleanup(front.stop)
    return root, nginx, front
