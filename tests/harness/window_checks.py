"""The plug-ins' dialogs seen from outside the host, as a person at the
screen sees them, through pop3_window_probe.exe: their controls in window
order (the Tab order), whether each text shows whole in the dialog's font,
and their access keys."""

import time

from devhost import find_artifact, wine_run

__all__ = ["probe", "dialog_of", "page_of", "controls", "check_keyboard"]


def probe(*args):
    """Runs pop3_window_probe.exe with `args`; its output."""
    result = wine_run([find_artifact("pop3_window_probe.exe"), *args], timeout=30)
    if result.returncode != 0:
        raise AssertionError(f"pop3_window_probe {' '.join(args)} failed ({result.returncode}): "
                             f"{result.stderr.decode(errors='replace')}")
    return result.stdout.decode("cp1252").replace("\r\n", "\n")


def _newest_window(host, match, timeout=10.0):
    """'#HANDLE' of the newest window the host registered ("dialogAdd") and
    has not removed yet that `match` accepts, waiting for it a while: a
    handle names this host's window, whatever other hosts show on the same
    display."""
    deadline = time.monotonic() + timeout
    while True:
        live = {}
        for record in host.records():
            if record.get("what") == "dialogAdd" and record.get("window"):
                live[record["window"]] = record
            elif record.get("what") == "dialogRemove":
                live.pop(record.get("window"), None)
        found = [window for window, record in live.items() if match(record)]
        if found:
            return f"#{found[-1]}"
        if time.monotonic() >= deadline:
            raise AssertionError(f"no such dialog is registered\n{host.describe()}")
        time.sleep(0.05)


def dialog_of(host, caption):
    """The newest registered dialog with that caption."""
    return _newest_window(host, lambda r: r.get("caption") == caption)


def page_of(host, plugin):
    """The preferences page of `plugin` ("pop3.dll", "skyvane.dll")."""
    return _newest_window(host, lambda r: r.get("plugin") == plugin and r.get("caption") == "")


def controls(window):
    """The window's child controls in window order, which is the Tab order:
    (id, class, tab stop, text, fits)."""
    rows = []
    for line in probe("children", window).splitlines():
        control_id, kind, tabstop, text, _, fits = line.split("\t")
        rows.append((int(control_id), kind, tabstop == "1", text, fits == "1"))
    return rows


def check_keyboard(test, window, order, without_keys=()):
    """The controls come in `order` (their texts as the eye reads them); every
    text fits its control; each label and button but `without_keys` has one
    access key of its own, and a label's key leads to the field after it."""
    found = controls(window)
    test.assertEqual([text for _, _, _, text, _ in found], order, f"the order of {window}")
    test.assertEqual([text for _, _, _, text, fits in found if not fits], [], f"cut texts in {window}")
    keys = []
    for index, (_, kind, _, text, _) in enumerate(found):
        if kind not in ("Static", "Button") or text in without_keys or not text:
            continue
        test.assertEqual(text.replace("&&", "").count("&"), 1, f"one access key in {text!r}")
        keys.append(text[text.index("&") + 1].lower())
        if kind == "Static":
            test.assertTrue(found[index + 1][2], f"{text!r} leads to a field that takes the focus")
    test.assertEqual(len(keys), len(set(keys)), f"access keys of {window} are their own: {keys}")
