"""Nothing a user had in a settings file is lost without a word: both
plug-ins in the development host, with the file held by another program at
start or at stop, hand-edited, kept aside while the host is killed, beside
99 older copies, on a full disk and read-only. After each case the file
holds every byte it had (or the copy beside it does), and the user was told
in words."""

import os
import random
import shutil
import signal
import stat
import subprocess
import tempfile
import time
import unittest

from devhost import WINE_RUN, DevHost, find_artifact, to_windows
from settings_files import Account, fill_up, small_file_system, write_pop3_ini, write_skyvane_ini

NOWHERE = "127.0.0.1"
NO_PORT = 9  # nothing listens: checks fail at once and quietly


class Plugin:
    def __init__(self, dll, ini, page, records, write, unsaved_change):
        self.dll, self.ini, self.page, self.records = dll, ini, page, records
        self.write = write                    # writes the usual file into a folder
        self.unsaved_change = unsaved_change  # host -> a change only a later save holds, and its line

    def __repr__(self):
        return self.dll


def pop3_change(host):
    # Taken from the page at Apply, which the caller presses once the file
    # cannot be written.
    host.run("prefs-show POP-3")
    host.run("check page:POP-3 1132 0")  # "use alert" off
    return "use_alert=0"


def skyvane_change(host):
    deadline = time.monotonic() + 20
    while not any(r.get("what") == "listAddEntry" and r.get("isGroup") == 1 for r in host.records()):
        if time.monotonic() > deadline:
            raise AssertionError(f"no weather group\n{host.describe()}")
        time.sleep(0.05)
    host.run("expand Weather 0")  # taken at "stop"
    return "expanded=0"


POP3 = Plugin("pop3.dll", "pop3.ini", "POP-3", "accounts",
              lambda folder: write_pop3_ini(folder, [
                  Account("ann@work.test", username="ann", password="pw1", port=NO_PORT, display="Work"),
                  Account("bob@home.test", username="bob", password="pw2", port=NO_PORT, display="Home")]),
              pop3_change)
SKYVANE = Plugin("skyvane.dll", "skyvane.ini", "Weather", "zipcodes",
                 lambda folder: write_skyvane_ini(folder, ["02134", "62701"], expanded=1, service_host=NOWHERE),
                 skyvane_change)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def host_for(plugin, folder):
    host = DevHost([plugin.dll], settings_dir=folder, script="-")
    return host


def started(test, plugin, folder):
    """The host with the plug-in started; its settings loaded."""
    host = host_for(plugin, folder).start()
    test.addCleanup(host.cleanup)
    host.run("wait 1", timeout=60)  # up and reading its script
    host.run("event start", timeout=30)
    return host


def apply_refused(test, plugin, host, reason):
    """pop3 takes the page's change at Apply: refused, it stays in memory
    for the last save."""
    if plugin is not POP3:
        return
    count = len(host.message_boxes())
    host.run("prefs-apply")
    caption, text = wait_boxes(host, count + 1)[-1]
    test.assertEqual((caption, text), ("Error", f"The settings could not be saved to "
                                       f"{to_windows(os.path.join(host.settings_dir, plugin.ini))}: {reason}."
                                       "\n\nThey are kept until the next save."))


def boxes(host):
    return [(b["caption"], b["text"]) for b in host.message_boxes()]


def wait_boxes(host, count, timeout=20.0):
    deadline = time.monotonic() + timeout
    while len(host.message_boxes()) < count:
        if time.monotonic() > deadline:
            raise AssertionError(f"{count} boxes did not come\n{host.describe()}")
        time.sleep(0.05)
    return boxes(host)


def other_files(folder, plugin):
    return sorted(name for name in os.listdir(folder) if name != plugin.ini)


class Holder:
    """Another Windows program holding a file with share mode 0."""

    def __init__(self, path):
        self.work = tempfile.mkdtemp(prefix="velmora-holder-")
        self.ready = os.path.join(self.work, "ready")
        self.release_file = os.path.join(self.work, "release")
        self.process = subprocess.Popen(
            [WINE_RUN, find_artifact("settings_file_holder.exe"), to_windows(path), to_windows(self.ready),
             to_windows(self.release_file)],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 60
        while not os.path.exists(self.ready):
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise AssertionError(f"the holder did not take {path}")
            time.sleep(0.02)

    def release(self):
        if self.process.poll() is None:
            open(self.release_file, "w").close()
            self.process.wait(timeout=30)
        shutil.rmtree(self.work, ignore_errors=True)


def in_use_words(plugin):
    return (f"{plugin.ini} could not be read: it is in use by another program. Your {plugin.records} are kept; "
            "close that program and restart Velmora.")


class SettingsKept(unittest.TestCase):

    def folder(self):
        folder = tempfile.mkdtemp(prefix="velmora-kept-")
        self.addCleanup(shutil.rmtree, folder, True)
        return folder

    def test_a_file_held_at_start_is_never_saved_over(self):
        for plugin in (POP3, SKYVANE):
            with self.subTest(plugin):
                folder = self.folder()
                path = plugin.write(folder)
                before = read(path)
                holder = Holder(path)
                self.addCleanup(holder.release)
                host = started(self, plugin, folder)
                words = in_use_words(plugin)
                self.assertEqual(wait_boxes(host, 1), [("Info", words)])
                # Apply and OK are refused in the same words.
                host.run(f"prefs-show {plugin.page}")
                host.run("prefs-apply")
                wait_boxes(host, 2)
                host.run(f"prefs-show {plugin.page}")
                host.run("prefs-ok")
                self.assertEqual([text for _, text in wait_boxes(host, 3)], [words] * 3)
                host.finish()
                holder.release()
                self.assertEqual(read(path), before)
                self.assertEqual(other_files(folder, plugin), [])  # nothing beside it either
                self.assertEqual(len(host.message_boxes()), 3, "the stop tells nothing more")

    def test_a_file_let_go_within_two_seconds_is_read(self):
        for plugin in (POP3, SKYVANE):
            with self.subTest(plugin):
                folder = self.folder()
                path = plugin.write(folder)
                before = read(path)
                holder = Holder(path)
                self.addCleanup(holder.release)
                host = host_for(plugin, folder).start()
                self.addCleanup(host.cleanup)
                host.run("wait 1", timeout=60)
                host.send("event start")
                time.sleep(0.6)
                holder.release()
                host.run("wait 1", timeout=30)
                host.finish()
                self.assertEqual(boxes(host), [])
                # The first read met the holder: "start" waited for it.
                begun, ended = [r["t"] for r in host.calls("plugin_main") if r.get("event") == "start"]
                self.assertGreaterEqual(ended - begun, 200, "the file was let go before it was first read")
                # Every record came through the start and the stop.
                after = read(path).decode("cp1252")
                for line in before.decode("cp1252").split("\r\n"):
                    self.assertIn(line, after)

    def test_hand_edits_are_kept_aside_whole_and_told(self):
        pop3_head = "[pop3]\nuse_alert=1\nuse_section=1\n"
        ann = f"address=ann@work.test\nusername=ann\nservername={NOWHERE}\nport={NO_PORT}\nattempt=300\n"
        cy = f"address=cy@home.test\nusername=cy\nservername={NOWHERE}\nport={NO_PORT}\nattempt=300\n"
        sky_head = f"[skyvane]\nexpanded=1\nservice_host={NOWHERE}\n"
        cases = [
            (POP3, "a second [account 0]", f"{pop3_head}[account 0]\n{ann}[account 0]\n{cy}",
             ["ann@work.test", "cy@home.test"]),
            (POP3, "[account 01]", f"{pop3_head}[account 01]\n{ann}", ["ann@work.test"]),
            (POP3, "[account5]", f"{pop3_head}[account 0]\n{cy}[account5]\n{ann}", ["ann@work.test", "cy@home.test"]),
            (POP3, "a key given twice", f"{pop3_head}[account 0]\n{ann}username=other\n", ["ann@work.test"]),
            (POP3, "a key before the first section", f"use_alert=0\n{pop3_head}[account 0]\n{ann}", ["ann@work.test"]),
            (POP3, "a comment", f"{pop3_head}; my work mail\n[account 0]\n{ann}", ["ann@work.test"]),
            (POP3, "an unknown key", f"{pop3_head}[account 0]\n{ann}colour=blue\n", ["ann@work.test"]),
            (POP3, "a section no loader reads", f"{pop3_head}[account 0]\n{ann}[mine]\nnote=keep me\n",
             ["ann@work.test"]),
            (POP3, "one account in two sections", f"{pop3_head}[account 0]\n{ann}[account 1]\n{ann}attempt=600\n",
             ["ann@work.test"]),
            (SKYVANE, "a second [location 0]", f"{sky_head}[location 0]\nzipcode=02134\n[location 0]\nzipcode=62701\n",
             ["02134", "62701"]),
            (SKYVANE, "[location5]", f"{sky_head}[location 0]\nzipcode=02134\n[location5]\nzipcode=62701\n",
             ["02134", "62701"]),
            (SKYVANE, "a comment", f"{sky_head}# home\n[location 0]\nzipcode=02134\n", ["02134"]),
            (SKYVANE, "an unknown key", f"{sky_head}[location 0]\nzipcode=02134\ncity=Boston\n", ["02134"]),
        ]
        for plugin, what, text, records in cases:
            with self.subTest(f"{plugin}: {what}"):
                folder = self.folder()
                path = os.path.join(folder, plugin.ini)
                original = text.replace("\n", "\r\n").encode("cp1252")
                with open(path, "wb") as f:
                    f.write(original)
                host = started(self, plugin, folder)
                box = wait_boxes(host, 1)
                host.finish()
                kept = path + ".kept"
                self.assertEqual(read(kept), original)
                self.assertEqual(box, [("Info", f"{plugin.ini} holds lines Velmora will not write back as they stand "
                                        "(hand edits, comments, or values it cannot keep exactly). The whole file was "
                                        f"copied to {to_windows(kept)} before it is saved again.")])
                self.assertEqual(other_files(folder, plugin), [plugin.ini + ".kept"])
                saved = read(path).decode("cp1252")
                key = "address=" if plugin is POP3 else "zipcode="
                self.assertEqual(sorted(line[len(key):] for line in saved.split("\r\n") if line.startswith(key)),
                                 records)
                self.assertEqual(len(host.message_boxes()), 1, "told once")

    def test_a_file_held_at_stop_leaves_the_state_beside_it(self):
        for plugin in (POP3, SKYVANE):
            with self.subTest(plugin):
                folder = self.folder()
                path = plugin.write(folder)
                before = read(path)
                host = started(self, plugin, folder)
                changed = plugin.unsaved_change(host)
                holder = Holder(path)
                self.addCleanup(holder.release)
                apply_refused(self, plugin, host, "it is in use by another program")
                host.finish()
                holder.release()
                self.assertEqual(read(path), before)
                unsaved = path + ".unsaved"
                self.assertIn(changed, read(unsaved).decode("cp1252").split("\r\n"))
                caption, text = boxes(host)[-1]
                self.assertEqual(caption, "Error")
                self.assertEqual(text, f"The settings could not be saved to {to_windows(path)}: it is in use by another "
                                       f"program.\n\nThey were written to {to_windows(unsaved)} instead; once the fault "
                                       f"is put right, copy that file over {plugin.ini}.")
                self.assertEqual(other_files(folder, plugin), [plugin.ini + ".unsaved"])

    def test_a_kill_while_the_file_is_kept_aside_leaves_no_torn_copy(self):
        """A file big enough that its copy takes a while; the host is killed
        the moment the copy's own name shows, and at random moments after."""
        folder = self.folder()
        path = os.path.join(folder, "pop3.ini")
        comment = "".join(f"; note {n} {'x' * 200}\r\n" for n in range(100_000))
        original = f"[pop3]\r\nuse_alert=1\r\nuse_section=1\r\n{comment}".encode("cp1252")
        with open(path, "wb") as f:
            f.write(original)
        partial = path + ".kept-partial"
        rng = random.Random(7)
        caught = 0
        for attempt in range(4):
            host = host_for(POP3, folder).start()
            self.addCleanup(host.cleanup)
            host.run("wait 1", timeout=60)
            host.send("event start")
            deadline = time.monotonic() + 60
            while not os.path.exists(partial) and not os.path.exists(path + ".kept"):
                if time.monotonic() > deadline:
                    raise AssertionError(f"no copy was begun\n{host.describe()}")
                time.sleep(0.001)
            time.sleep(rng.uniform(0, 0.05) if attempt else 0)
            os.killpg(host.process.pid, signal.SIGKILL)
            host.process.wait(timeout=30)
            caught += os.path.exists(partial)
            self.assertEqual(read(path), original, "the file itself is untouched")
            if os.path.exists(path + ".kept"):
                self.assertEqual(read(path + ".kept"), original, "a copy under its own name is whole")
                os.remove(path + ".kept")
        self.assertGreater(caught, 0, "no kill came while the copy was being written")
        # A run to its end replaces the torn leftover with a whole copy.
        host = started(self, POP3, folder)
        wait_boxes(host, 1, timeout=60)
        host.finish(timeout=60)
        self.assertEqual(read(path + ".kept"), original)
        self.assertFalse(os.path.exists(partial))

    def test_with_99_copies_present_the_oldest_is_replaced(self):
        folder = self.folder()
        path = os.path.join(folder, "pop3.ini")
        names = [path + ".kept"] + [f"{path}.kept-{n}" for n in range(2, 100)]
        for n, name in enumerate(names):
            with open(name, "wb") as f:
                f.write(f"copy {n + 1}".encode())
            os.utime(name, (1_700_000_000 + n, 1_700_000_000 + (50 if n == 4 else 100 + n)))
        original = (f"[pop3]\r\nuse_alert=1\r\nuse_section=1\r\n[account 0]\r\naddress=ann@work.test\r\n"
                    f"display={'x' * 1100}\r\n").encode("cp1252")
        with open(path, "wb") as f:
            f.write(original)
        host = started(self, POP3, folder)
        [(_, text)] = wait_boxes(host, 1)
        host.finish()
        # The fifth is the oldest of the nine a copy may take.
        self.assertEqual(read(f"{path}.kept-5"), original)
        self.assertIn(to_windows(f"{path}.kept-5"), text)
        for n, name in enumerate(names):
            if n != 4:
                self.assertEqual(read(name), f"copy {n + 1}".encode())

    def test_a_full_disk_is_told_as_such_and_the_file_stays(self):
        for plugin in (POP3, SKYVANE):
            with self.subTest(plugin):
                folder = small_file_system(self)
                path = plugin.write(folder)
                before = read(path)
                host = started(self, plugin, folder)
                changed = plugin.unsaved_change(host)
                self.assertTrue(changed)
                fill_up(folder)
                apply_refused(self, plugin, host, "the disk is full")
                host.finish()
                self.assertEqual(read(path), before)
                last = boxes(host)[-1][1]
                self.assertTrue(last.startswith(f"The settings could not be saved to {to_windows(path)}: the disk is "
                                                "full.\n\nThey could not be kept beside it either (the disk is full)"),
                                last)
                os.remove(os.path.join(folder, "filler"))

    def test_a_hand_edited_file_that_cannot_be_copied_is_never_saved_over(self):
        folder = small_file_system(self)
        path = os.path.join(folder, "pop3.ini")
        original = b"[pop3]\r\nuse_alert=1\r\n; mine\r\n[account 0]\r\naddress=ann@work.test\r\n"
        with open(path, "wb") as f:
            f.write(original)
        fill_up(folder)
        host = started(self, POP3, folder)
        words = ("pop3.ini holds lines Velmora will not write back as they stand, and no copy of it could be kept "
                 "aside (the disk is full). Nothing is saved over it; put that right and restart Velmora.")
        self.assertEqual(wait_boxes(host, 1), [("Info", words)])
        host.run("prefs-show POP-3")
        host.run("prefs-apply")
        self.assertEqual(wait_boxes(host, 2)[1], ("Error", words))
        host.finish()
        self.assertEqual(read(path), original)
        self.assertEqual(other_files(folder, POP3), ["filler"])
        self.assertEqual(len(host.message_boxes()), 2)

    def test_a_read_only_file_is_not_replaced(self):
        for plugin in (POP3, SKYVANE):
            with self.subTest(plugin):
                folder = self.folder()
                path = plugin.write(folder)
                os.chmod(path, 0o444)
                before = read(path)
                # Nothing changed: nothing to keep beside it, nothing to tell.
                host = started(self, plugin, folder)
                host.finish()
                self.assertEqual(read(path), before)
                self.assertEqual(boxes(host), [])
                self.assertEqual(other_files(folder, plugin), [])
                # Changed: kept beside it, and told.
                host = started(self, plugin, folder)
                changed = plugin.unsaved_change(host)
                apply_refused(self, plugin, host, "the file is read-only")
                host.finish()
                self.assertEqual(read(path), before)
                self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o444)
                unsaved = path + ".unsaved"
                self.assertIn(changed, read(unsaved).decode("cp1252").split("\r\n"))
                text = boxes(host)[-1][1]
                self.assertTrue(text.startswith(f"The settings could not be saved to {to_windows(path)}: the file is "
                                                f"read-only.\n\nThey were written to {to_windows(unsaved)}"), text)


if __name__ == "__main__":
    unittest.main()
