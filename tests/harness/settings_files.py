"""The plug-ins' settings files written and read the way the plug-ins write
them: pop3.ini (passwords scrambled with the build's key, free texts
URL-encoded) and skyvane.ini, Windows-1252 with CRLF lines. The tests, the
benchmarks and the demo all write their settings through here.

    write_pop3_ini(folder, [Account("ann@work.test", username="ann", password="pw",
                                    server=pop.host, port=pop.port)])
    write_skyvane_ini(folder, ["62701"], expanded=1, service_host=nginx.host)
"""

import os
import re
import subprocess
import tempfile
from dataclasses import dataclass

from devhost import SOURCE, build_dir

__all__ = [
    "scramble_key", "scrambled", "url_encoded", "Account",
    "write_pop3_ini", "read_pop3_ini", "write_skyvane_ini", "read_skyvane_ini",
    "small_file_system", "fill_up",
]


def scramble_key():
    """The password scrambler's 16 key bytes of the build in use (a build
    setting, VELMORA_SCRAMBLE_KEY; without a configured build, the default
    of frame/CMakeLists.txt)."""
    try:
        with open(os.path.join(build_dir(), "CMakeCache.txt"), encoding="utf-8") as f:
            for line in f:
                if line.startswith("VELMORA_SCRAMBLE_KEY:"):
                    return bytes.fromhex(line.split("=", 1)[1].strip())
    except OSError:
        pass
    with open(os.path.join(SOURCE, "frame", "CMakeLists.txt"), encoding="utf-8") as f:
        match = re.search(r'VELMORA_SCRAMBLE_KEY "([0-9A-Fa-f]{32})"', f.read())
    return bytes.fromhex(match.group(1))


def scrambled(password, key=None):
    """A password as pop3.ini holds it: each byte XOR the key byte of its
    position, as two upper-case hexadecimal digits."""
    key = key or scramble_key()
    data = password.encode("cp1252")
    return "".join("%02X" % (b ^ key[i % len(key)]) for i, b in enumerate(data))


def url_encoded(text):
    """pop3.ini's form of free texts: letters, digits and "_" pass, every
    other byte is "%XX"."""
    return "".join(chr(b) if chr(b).isascii() and (chr(b).isalnum() or chr(b) == "_") else "%%%02X" % b
                   for b in text.encode("cp1252"))


@dataclass
class Account:
    """One account section of pop3.ini; None leaves a key out of the file.
    `attempt` is the check interval in seconds; `use_tls` (1 or 0) is
    written only where it differs from the port's own way (995 and 993 TLS);
    `protocol` is "imap" for an IMAP account, None for POP3."""
    address: str
    username: str = None
    password: str = None
    server: str = "127.0.0.1"
    port: int = None
    attempt: int = 60
    display: str = None
    program: str = None
    args: str = None
    use_tls: int = None
    protocol: str = None
    oauth_provider: str = None  # "microsoft" or "google": auth=oauth2 with it

    def lines(self, key=None):
        keys = [("address", self.address), ("username", self.username),
                ("password", None if self.password is None else scrambled(self.password, key)),
                ("servername", self.server), ("port", None if self.port is None else str(self.port)),
                ("program", None if self.program is None else url_encoded(self.program)),
                ("args", None if self.args is None else url_encoded(self.args)),
                ("attempt", None if self.attempt is None else str(self.attempt)),
                ("display", None if self.display is None else url_encoded(self.display)),
                ("use_tls", None if self.use_tls is None else str(self.use_tls)),
                ("protocol", self.protocol),
                ("auth", None if self.oauth_provider is None else "oauth2"),
                ("oauth_provider", self.oauth_provider)]
        return [f"{name}={value}" for name, value in keys if value is not None]


def _write(path, lines):
    with open(path, "w", encoding="cp1252", newline="\r\n") as f:
        f.write("\n".join(lines) + "\n")
    return path


def write_pop3_ini(folder, accounts, use_alert=1, use_section=1, idle_renewal=None, **keys):
    """pop3.ini with the options and one section per Account; returns its
    path. More [pop3] keys (oauth_token_url=...) come from `keys`, in order."""
    key = scramble_key()
    lines = ["[pop3]", f"use_alert={use_alert}", f"use_section={use_section}"]
    if idle_renewal is not None:
        lines.append(f"idle_renewal={idle_renewal}")
    lines += [f"{name}={value}" for name, value in keys.items()]
    for number, account in enumerate(accounts):
        lines.append(f"[account {number}]")
        lines += account.lines(key)
    return _write(os.path.join(folder, "pop3.ini"), lines)


def read_pop3_ini(folder):
    """The file as (section, [(key, value), ...]) in file order, and its raw bytes."""
    with open(os.path.join(folder, "pop3.ini"), "rb") as f:
        raw = f.read()
    sections = []
    for line in raw.decode("cp1252").split("\r\n"):
        if line.startswith("["):
            sections.append((line[1:-1], []))
        elif line:
            name, value = line.split("=", 1)
            sections[-1][1].append((name, value))
    return sections, raw


def write_skyvane_ini(folder, zipcodes, expanded=None, **keys):
    """skyvane.ini as a user would leave it: [skyvane] with `expanded` and the
    other keys given (service_host=, service_fallback_address=, ...), then one
    numbered section per zipcode; returns its path."""
    lines = ["[skyvane]"]
    # Tests never reach the internet: with Open-Meteo the source, the Weather
    # Service's warnings are off unless the test points them at its stand-in.
    open_meteo = keys.get("source", "open-meteo" if "service_host" not in keys else "service") == "open-meteo"
    if open_meteo and "alerts" not in keys and "alerts_url" not in keys:
        keys = {**keys, "alerts": "off"}
    if expanded is not None:
        lines.append(f"expanded={expanded}")
    lines += [f"{name}={value}" for name, value in keys.items()]
    for number, zipcode in enumerate(zipcodes):
        lines += [f"[location {number}]", f"zipcode={zipcode}"]
    return _write(os.path.join(folder, "skyvane.ini"), lines)


def read_skyvane_ini(folder):
    with open(os.path.join(folder, "skyvane.ini"), "rb") as f:
        return f.read().decode("cp1252")


def small_file_system(test, size="64k"):
    """A tmpfs of the test's own, unmounted at the end; the test is skipped
    where this machine does not let it mount one."""
    folder = tempfile.mkdtemp(prefix="velmora-small-fs-")
    result = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size},mode=0755", "tmpfs", folder],
                            capture_output=True)
    if result.returncode != 0:
        os.rmdir(folder)
        test.skipTest(f"no tmpfs can be mounted here: {result.stderr.decode(errors='replace').strip()}")

    def unmount():
        subprocess.run(["umount", "-l", folder], capture_output=True)
        os.rmdir(folder)
    test.addCleanup(unmount)
    return folder


def fill_up(folder):
    """Writes a filler file until the file system is full."""
    with open(os.path.join(folder, "filler"), "wb", buffering=0) as f:
        try:
            while True:
                f.write(b"\0" * 512)
        except OSError:
            pass
