"""What the mail checker's tests share: pop3.ini written the way the plug-in
writes it, the Dovecot log read as the record of finished checks, and the
checks that a password never leaves the plug-in in the clear."""

import os
import re
import time

from devhost import DevHost, build_dir

__all__ = [
    "Account", "write_pop3_ini", "read_pop3_ini", "scrambled", "url_encoded",
    "finished_checks", "wait_until", "wait_record", "mail_host", "assert_password_kept", "entry_updates", "opened_menus",
]


def _scramble_key():
    """The build's key table (a build setting), as the plug-in was built with it."""
    cache = os.path.join(build_dir(), "CMakeCache.txt")
    with open(cache, encoding="utf-8") as f:
        for line in f:
            if line.startswith("VELMORA_SCRAMBLE_KEY:"):
                return bytes.fromhex(line.split("=", 1)[1].strip())
    raise RuntimeError(f"VELMORA_SCRAMBLE_KEY is not in {cache}")


def scrambled(password):
    """A password as pop3.ini holds it: each byte XOR the key, as "%02X"."""
    key = _scramble_key()
    data = password.encode("cp1252")
    return "".join("%02X" % (b ^ key[i % len(key)]) for i, b in enumerate(data))


def url_encoded(text):
    """Letters, digits and "_" pass; every other byte is "%XX"."""
    out = []
    for b in text.encode("cp1252"):
        c = chr(b)
        out.append(c if (c.isascii() and c.isalnum()) or c == "_" else "%%%02X" % b)
    return "".join(out)


class Account:
    """One account section; None leaves a key out of the file."""

    def __init__(self, address, username=None, password=None, server="127.0.0.1", port=None,
                 attempt=60, display=None, program=None, args=None, use_tls=None):
        self.address = address
        self.username = username
        self.password = password
        self.server = server
        self.port = port
        self.attempt = attempt
        self.display = display
        self.program = program
        self.args = args
        self.use_tls = use_tls

    def lines(self):
        keys = [("address", self.address), ("username", self.username),
                ("password", None if self.password is None else scrambled(self.password)),
                ("servername", self.server), ("port", None if self.port is None else str(self.port)),
                ("program", None if self.program is None else url_encoded(self.program)),
                ("args", None if self.args is None else url_encoded(self.args)),
                ("attempt", None if self.attempt is None else str(self.attempt)),
                ("display", None if self.display is None else url_encoded(self.display)),
                ("use_tls", None if self.use_tls is None else str(self.use_tls))]
        return [f"{key}={value}" for key, value in keys if value is not None]


def write_pop3_ini(folder, accounts, use_alert=1, use_section=1):
    lines = ["[pop3]", f"use_alert={use_alert}", f"use_section={use_section}"]
    for number, account in enumerate(accounts):
        lines.append(f"[account {number}]")
        lines += account.lines()
    with open(os.path.join(folder, "pop3.ini"), "w", encoding="cp1252", newline="\r\n") as f:
        f.write("\n".join(lines) + "\n")


def read_pop3_ini(folder):
    """The file as (section, [(key, value), ...]) in file order, and its raw bytes."""
    with open(os.path.join(folder, "pop3.ini"), "rb") as f:
        raw = f.read()
    sections = []
    for line in raw.decode("cp1252").split("\r\n"):
        if line.startswith("["):
            sections.append((line[1:-1], []))
        elif line:
            key, value = line.split("=", 1)
            sections[-1][1].append((key, value))
    return sections, raw


def finished_checks(pop, user):
    """How many POP3 sessions of `user` Dovecot has seen end with a logout."""
    pattern = re.compile(rf"pop3\({re.escape(user)}\).*Disconnected: Logged out")
    return len(pattern.findall(pop.logs()))


def wait_until(condition, timeout=20.0, what="condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise TimeoutError(f"{what} did not come within {timeout} s")
        time.sleep(0.05)


class MailHost(DevHost):
    """The development host with pop3.dll alone. With a script the host sends
    only "load" and the tables by itself: "start" comes first in the script."""

    def start(self):
        super().start()
        if self.script == "-":
            self.send("event start")
        return self

    def describe(self):
        # The proxy-settings lookups of every connect would crowd out the rest.
        lines = [r["_line"] for r in self.records() if r.get("what") != "getProxySettings"]
        code = None if self.process is None else self.process.poll()
        return (f"exit code: {code}\n--- host output\n{self.output().strip()}\n"
                "--- transcript (last lines but proxy-settings lookups)\n" + "\n".join(lines[-30:]))


def wait_record(host, pattern, timeout=20.0):
    """The first record anywhere in the transcript that matches `pattern`,
    for things that come in no fixed order (the accounts' checks run side by
    side)."""
    regex = re.compile(pattern)
    return wait_until(lambda: next((r for r in host.records() if regex.search(r["_line"])), None),
                      timeout, what=f"a transcript line matching {pattern!r}")


def mail_host(settings_dir, script="-", **kwargs):
    """The host fed script lines as the test goes (script "-"), or running
    the given lines after "start"."""
    if script != "-":
        script = ["event start", *script]
    return MailHost(["pop3.dll"], settings_dir=settings_dir, script=script, **kwargs)


def entry_updates(host, text):
    """The list updates whose text is `text`, in order."""
    return [r for r in host.records()
            if r.get("what", "").startswith("listUpdate") and r.get("text") == text]


def opened_menus(host):
    """The labels of every menu the plug-in answered "menu-open" with, in order."""
    return [[item["label"] for item in r["items"]] for r in host.calls("menu-open") if "items" in r]


def assert_password_kept(test, host, *passwords):
    """No password appears in the transcript, the host's output or the
    settings folder except scrambled in pop3.ini."""
    # The script's own lines are what the test typed into the dialog.
    transcript = "\n".join(r["_line"] for r in host.records() if r.get("what") not in ("script", "scriptError"))
    output = host.output()
    files = []
    for folder, _, names in os.walk(host.settings_dir):
        for name in names:
            with open(os.path.join(folder, name), "rb") as f:
                files.append(f.read().decode("cp1252", "replace"))
    for password in passwords:
        test.assertNotIn(password, transcript)
        test.assertNotIn(password, output)
        for text in files:
            test.assertNotIn(f"={password}\r\n", text)
