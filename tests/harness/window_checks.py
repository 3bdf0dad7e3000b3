"""The plug-ins' dialogs seen from outside the host, as a person at the
screen sees them, through pop3_window_probe.exe: their controls in window
order (the Tab order), whether each text shows whole in the dialog's font,
and their access keys."""

from devhost import find_artifact, wine_run

__all__ = ["probe", "controls", "check_keyboard"]


def probe(*args):
    """Runs pop3_window_probe.exe with `args`; its output."""
    result = wine_run([find_artifact("pop3_window_probe.exe"), *args], timeout=30)
    if result.returncode != 0:
        raise AssertionError(f"pop3_window_probe {' '.join(args)} failed ({result.returncode}): "
                             f"{result.stderr.decode(errors='replace')}")
    return result.stdout.decode("cp1252").replace("\r\n", "\n")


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
