"""What the mail checker's tests share: pop3.ini (through the harness's
settings_files), the Dovecot log read as the record of finished checks, and the
checks that a password never leaves the plug-in in the clear."""

import os
import re
import time

from devhost import DevHost
from settings_files import Account, read_pop3_ini, scrambled, url_encoded, write_pop3_ini

__all__ = [
    "Account", "write_pop3_ini", "read_pop3_ini", "scrambled", "url_encoded",
    "finished_checks", "wait_until", "wait_record", "mail_host", "assert_password_kept", "entry_updates", "opened_menus",
]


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
