#!/usr/bin/env python3
"""The demo behind tools/demo: both plug-ins at work in the development host.

Starts Dovecot on 127.0.0.1 with a demo mailbox and, as Open-Meteo, an
HTTPS server on loopback answering from the demo's recorded answers (its
certificate from a CA made for the run and trusted only in the Wine prefix
while the demo runs), writes a settings folder for both plug-ins, runs velmora-devhost.exe with pop3.dll and skyvane.dll and
prints the contact list whenever it changes. A few seconds after the first
counts it delivers one more message and asks for a check at once, so that
the count goes up by one and the new-mail alert appears.

  --window    the main window on $DISPLAY; runs until the window is closed
  --headless  the project's virtual display, for a bounded time; takes
              screenshots and exits 0 only when everything has appeared
  --pictures DIR
              headless, and the pictures the README shows written into DIR
              (docs/): demo-overview.png (the contact list beside the alert,
              no tooltip over them), demo-menu.png (an entry's menu) and
              demo-tooltip.png (a weather entry's tooltip, on purpose)

Ctrl-C, SIGTERM and the end stop every server it started.
"""

import argparse
import email
import os
import secrets
import shutil
import string
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "harness"))
sys.path.insert(0, os.path.join(ROOT, "tests", "skyvane"))
os.environ.setdefault("VELMORA_SOURCE", ROOT)  # where the harness finds tools/wine-run

from devhost import DevHost, DevHostError, find_artifact, to_windows  # noqa: E402
from open_meteo_server import OpenMeteoServer, recorded  # noqa: E402
from peers import Dovecot, PeerError  # noqa: E402
from settings_files import Account, scramble_key, write_pop3_ini, write_skyvane_ini  # noqa: E402
from tls_certificates import TestCa, WinePrefixTrust  # noqa: E402

USER = "demo"
ADDRESS = "demo@velmora.test"
ALIAS = "Demo Mail"
CHECK_INTERVAL = 60         # seconds; the demo asks for the check after the delivery itself
# zipcode: the place the DLL's zipcode table names, and its recorded answer.
PLACES = {"62701": ("Springfield, IL", "springfield.json"), "02134": ("Allston, MA", "allston.json")}
# The entry whose tooltip is shown on purpose, and selected (its conditions
# in the status line) in the other pictures.
SHOWN_PLACE = "62701"
# Screenshot -> the picture in docs/ it becomes with --pictures.
PICTURES = {"overview.png": "demo-overview.png", "menu.png": "demo-menu.png", "tooltip.png": "demo-tooltip.png"}
ANSWERS = os.path.join(HERE, "open-meteo")
DEGREE = "\u00b0"
MAIL_PLUGIN = "pop3.dll"
WEATHER_PLUGIN = "skyvane.dll"
ALERT_WINDOW = "Velmora alert"


class DemoFailed(Exception):
    pass


def log(text):
    print(text, flush=True)


def read_text(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return ""


# ----------------------------------------------------------------------------
# The settings folder

def fresh_password(key):
    """A new password for every run. A byte equal to its key byte would
    scramble to zero, which the reader skips: such passwords are drawn again."""
    while True:
        password = secrets.token_urlsafe(12)
        if all(b != key[i % len(key)] for i, b in enumerate(password.encode("ascii"))):
            return password


def fill_template(name, **values):
    with open(os.path.join(HERE, name), encoding="utf-8") as f:
        return string.Template(f.read()).substitute(values)


def write_settings(folder, pop, password, open_meteo_url):
    """Both plug-ins' settings files, readable by nobody else (pop3.ini
    holds the password, scrambled only)."""
    os.makedirs(folder, exist_ok=True)
    account = Account(ADDRESS, username=USER, password=password, server=pop.host, port=pop.port,
                      attempt=CHECK_INTERVAL, display=ALIAS)
    paths = [write_pop3_ini(folder, [account], use_alert=1, use_section=1),
             write_skyvane_ini(folder, list(PLACES), expanded=1, open_meteo_url=open_meteo_url)]
    for path in paths:
        os.chmod(path, 0o600)


# ----------------------------------------------------------------------------
# The servers

def read_message(path):
    with open(path, encoding="utf-8") as f:
        message = email.message_from_file(f)
    return dict(sender=message["From"], subject=message["Subject"], body=message.get_payload())


def start_mail_server(password):
    pop = Dovecot(users={USER: password})
    pop.start()
    folder = os.path.join(HERE, "mailbox")
    for name in sorted(os.listdir(folder)):
        pop.deliver(USER, **read_message(os.path.join(folder, name)))
    return pop


class OpenMeteo:
    """An HTTPS server on loopback answering as Open-Meteo does, from the
    demo's recorded answers; its certificate names localhost and comes from a
    CA of this run, trusted in the Wine prefix until cleanup()."""

    def __init__(self):
        self.ca = TestCa(common_name="Velmora Demo Root CA")
        self.trust = WinePrefixTrust(self.ca)
        self.server = OpenMeteoServer(self.ca.issue("localhost"), answers=ANSWERS, null_answer="unknown_place.json")

    @property
    def url(self):
        return self.server.url

    def start(self):
        self.trust.add()
        self.server.start()
        return self

    def cleanup(self):
        self.server.stop()
        self.trust.remove()
        self.ca.cleanup()


def degrees(value):
    """Whole degrees as the plug-in rounds them: halves away from zero."""
    whole = int(abs(value) + 0.5)
    return str(-whole if value < 0 and whole else whole)


def expected_places():
    """What each zipcode's entry must come to show, from the recorded
    answers: {zipcode: {zipcode, place, text}}."""
    places = {}
    for zipcode, (place, answer) in PLACES.items():
        current = recorded(answer, ANSWERS)["current"]
        text = (f"{place} [{degrees(current['temperature_2m'])}{DEGREE}/"
                f"{degrees(current['apparent_temperature'])}{DEGREE}]")
        places[zipcode] = dict(zipcode=zipcode, place=place, text=text)
    return places


# ----------------------------------------------------------------------------
# Following the transcript

class ContactListView:
    """The contact list as the transcript's service calls build it, with the
    alerts still open and the message boxes shown."""

    def __init__(self):
        self.items = {}          # id -> {"parent", "text", "plugin", "isSection", "isGroup"}
        self.order = []          # ids in the order they were added
        self.alerts = {}         # alert id -> text
        self.alert_texts = []    # every alert text raised, in order
        self.message_boxes = []
        self.script_errors = []  # what the demo asked of the host and it could not do
        self.texts_seen = {}     # entry id -> every text it has shown

    def take(self, record):
        what = record.get("what")
        if what == "listAddEntry" and isinstance(record.get("result"), int) and record["result"] > 0:
            self._add(record["result"], record)
        elif what == "listUpdateText" and record.get("entryId") in self.items:
            self._set_text(record["entryId"], record.get("text"))
        elif what == "listRemoveEntry":
            for item_id in record.get("removed") or []:
                self.items.pop(item_id, None)
                if item_id in self.order:
                    self.order.remove(item_id)
        elif what == "systraySetAlert" and record.get("alertId") is not None:
            self.alerts[record["alertId"]] = record.get("text")
            self.alert_texts.append(record.get("text"))
        elif what == "alert_destroy":
            self.alerts.pop(record.get("alertId"), None)
        elif what == "messageBox":
            self.message_boxes.append(f"{record.get('caption')}: {record.get('text')}")
        elif what == "scriptError":
            self.script_errors.append(f"{record.get('line')}: {record.get('error')}")

    def _add(self, item_id, record):
        if record.get("isSection") == 1:
            parent = None
        elif record.get("groupId", -1) not in (-1, None):
            parent = record["groupId"]
        else:
            parent = record.get("sectionId")
        self.items[item_id] = dict(parent=parent, plugin=record.get("plugin"), text=None,
                                   isSection=record.get("isSection") == 1, isGroup=record.get("isGroup") == 1)
        self.order.append(item_id)
        self._set_text(item_id, record.get("text"))

    def _set_text(self, item_id, text):
        self.items[item_id]["text"] = text
        self.texts_seen.setdefault(item_id, []).append(text)

    def entries(self, plugin):
        """(id, text) of the plug-in's entries that are neither sections nor groups."""
        return [(i, self.items[i]["text"]) for i in self.order
                if self.items[i]["plugin"] == plugin and not self.items[i]["isSection"] and not self.items[i]["isGroup"]]

    def render(self):
        lines = []

        def walk(parent, depth):
            for item_id in self.order:
                item = self.items[item_id]
                if item["parent"] == parent:
                    lines.append("  " * depth + (item["text"] or "(no text)"))
                    walk(item_id, depth + 1)

        walk(None, 1)
        if not lines:
            lines.append("  (empty)")
        for text in self.alerts.values():
            lines.append(f"  alert: {plain_alert_text(text)}")
        return "\n".join(lines)


def plain_alert_text(text):
    """An alert text as it shows: the host's markup escapes undone."""
    return (text or "").replace("&lt;", "<").replace("&amp;", "&")


class Follower:
    """Reads the host's transcript as it grows and prints the contact list
    each time what it shows has changed."""

    def __init__(self, host, started):
        self.host = host
        self.view = ContactListView()
        self.started = started
        self.seen = 0
        self.printed = None
        self.boxes_printed = 0

    def poll(self):
        records = self.host.records()
        for record in records[self.seen:]:
            self.view.take(record)
        self.seen = len(records)
        shown = self.view.render()
        if shown != self.printed and (self.printed is not None or self.view.items):
            self.printed = shown
            log(f"\n[{time.monotonic() - self.started:5.1f} s] contact list\n{shown}")
        for box in self.view.message_boxes[self.boxes_printed:]:
            log(f"[{time.monotonic() - self.started:5.1f} s] message box: {box}")
        self.boxes_printed = len(self.view.message_boxes)

    def wait(self, condition, deadline, what):
        """Follows the transcript until condition() holds; DemoFailed when the
        host exits or the deadline passes first."""
        while True:
            self.poll()
            value = condition()
            if value:
                return value
            if self.view.script_errors:
                raise DemoFailed(f"the development host could not do {self.view.script_errors[0]}")
            if not self.host.running():
                raise DemoFailed(f"the development host exited before {what}")
            if time.monotonic() >= deadline:
                raise DemoFailed(f"{what}: not within the demo's time")
            time.sleep(0.1)

    def follow_for(self, seconds):
        until = time.monotonic() + seconds
        self.wait(lambda: time.monotonic() >= until, float("inf"), f"{seconds} s had passed")


# ----------------------------------------------------------------------------
# The run

class Demo:
    def __init__(self, out, headless, seconds):
        self.out = out
        self.headless = headless
        self.seconds = seconds
        self.shots = os.path.join(out, "screenshots")
        self.settings = os.path.join(out, "settings")
        self.places = expected_places()
        self.started = time.monotonic()
        self.pop = None
        self.weather = None
        self.host = None
        self.follower = None
        self.counts = [None, None]     # messages before and after the delivery
        self.screenshots_asked = 0

    # What the view must come to show.
    def mail_entry(self):
        entries = self.follower.view.entries(MAIL_PLUGIN)
        return entries[0] if entries else None

    def mail_count(self, count):
        return lambda: any(text == f"{ALIAS} ({count})" for _, text in self.follower.view.entries(MAIL_PLUGIN))

    def alert_for(self, count):
        wanted = f"{ALIAS}: You have {count} {'message' if count == 1 else 'messages'} in your inbox."
        return lambda: wanted in self.follower.view.alert_texts

    def weather_shown(self):
        texts = [text for _, text in self.follower.view.entries(WEATHER_PLUGIN)]
        return all(place["text"] in texts for place in self.places.values())

    # Servers and host.
    def start_servers(self):
        key = scramble_key()
        password = fresh_password(key)
        log("== starting Dovecot on 127.0.0.1 with the demo mailbox")
        self.pop = start_mail_server(password)
        log(f"   POP3 at {self.pop.host}:{self.pop.port}, user {USER}, {self.pop.count(USER)} messages")
        log("== starting an HTTPS server on loopback as Open-Meteo")
        self.weather = OpenMeteo().start()
        log(f"   Open-Meteo at {self.weather.url} for zipcodes {', '.join(PLACES)}")
        write_settings(self.settings, self.pop, password, self.weather.url)
        log(f"   settings folder {self.settings}")

    def start_host(self):
        plugins = [find_artifact(MAIL_PLUGIN), find_artifact(WEATHER_PLUGIN)]
        self.host = DevHost(plugins, settings_dir=self.settings, script="-", test_mode=self.headless,
                            no_window=False, seconds=None if not self.headless else self.seconds + 30,
                            keep_files=False)
        log("== starting the development host with pop3.dll and skyvane.dll"
            + ("" if self.headless else f" on display {os.environ.get('DISPLAY')}"))
        self.host.start()
        self.follower = Follower(self.host, self.started)
        self.host.send("event start")

    def deadline(self):
        return self.started + self.seconds if self.headless else float("inf")

    def deliver_new_mail(self):
        entry_id, _ = self.follower.wait(self.mail_entry, self.deadline(), "the mail account's entry")
        count = self.counts[0] = self.pop.count(USER)
        self.follower.wait(self.mail_count(count), self.deadline(), f'the entry "{ALIAS} ({count})"')
        self.follower.wait(self.alert_for(count), self.deadline(), f"the alert for {count} messages")
        if self.headless:
            self.follower.wait(self.weather_shown, self.deadline(), "both weather entries with conditions")
            # The next alert stands alone in the screenshot.
            log("\n== closing the alert with its x button")
            self.host.send("alert-window close")
        self.follower.follow_for(3)
        self.pop.deliver(USER, **read_message(os.path.join(HERE, "arriving.eml")))
        self.counts[1] = self.pop.count(USER)
        log(f"\n== delivered a new message: {self.counts[1]} in the mailbox; choosing \"Check for mail now!\"")
        self.check_now(entry_id)
        return self.counts[1]

    def check_now(self, entry_id):
        """The entry menu's "Check for mail now!". Headless, the way a person
        chooses it: a right-click on the entry and the item of the popup menu,
        photographed while it is open. On a real desktop the mouse is the
        user's: the host goes through the menu protocol without it."""
        item = "Check for mail now!"
        if not self.headless:
            self.host.send(f'menu #{entry_id} "{item}"')
            return
        self.host.send("window main")
        self.host.send(f"list-click #{entry_id} right")
        self.host.send("wait 300")
        self.screenshot("menu")
        self.host.send(f'popup-choose "{item}"')

    def run_headless(self):
        count = self.deliver_new_mail()
        self.follower.wait(self.mail_count(count), self.deadline(), f'the entry "{ALIAS} ({count})"')
        self.follower.wait(self.alert_for(count), self.deadline(), f"the alert for {count} messages")
        self.follower.wait(self.weather_shown, self.deadline(), "both weather entries with conditions")
        self.check_host_model(count)
        self.take_screenshots()
        self.finish_host()
        self.convert_screenshots()
        if self.follower.view.message_boxes:
            raise DemoFailed("message boxes appeared: " + "; ".join(self.follower.view.message_boxes))

    def run_window(self):
        count = self.deliver_new_mail()
        self.follower.wait(self.mail_count(count), float("inf"), f'the entry "{ALIAS} ({count})"')
        log("\n== the demo is running: close the Velmora window (or press Ctrl-C) to end it")
        while self.host.running():
            self.follower.poll()
            time.sleep(0.2)
        self.follower.poll()
        code = self.host.wait()
        if code != 0:
            raise DemoFailed(f"the development host exited with code {code}")

    def check_host_model(self, count):
        """The host's own contact-list model, not only what the transcript
        said on the way, must hold the entries."""
        self.host.send("contact-list")
        line = self.follower.wait(lambda: next((r for r in reversed(self.host.records())
                                                 if r.get("what") == "contactList"), None),
                                  self.deadline(), "the host's contact list")
        texts = [entry.get("text") for section in line.get("sections", []) for entry in section.get("entries", [])]
        wanted = [f"{ALIAS} ({count})"] + [place["text"] for place in self.places.values()]
        missing = [text for text in wanted if text not in texts]
        if missing:
            raise DemoFailed(f"the host's contact list lacks {missing}; it holds {texts}")
        alerts = [plain_alert_text(alert.get("text")) for alert in line.get("alerts", [])]
        log("\n== the host's contact list holds " + "; ".join(wanted) + "; open alerts: " + "; ".join(alerts))

    def shown_place_entry(self):
        place = self.places[SHOWN_PLACE]["place"]
        return next(i for i, text in self.follower.view.entries(WEATHER_PLUGIN) if text.startswith(place))

    def take_screenshots(self):
        log("\n== taking screenshots: the main window, the alert, a tooltip, both preferences pages")
        # A weather entry chosen, its conditions in the status line; the
        # pointer then leaves the list, so that no tooltip covers it.
        entry_id = self.shown_place_entry()
        self.host.send(f"list-click #{entry_id} left")
        self.host.send("pointer-away")
        self.host.send("wait 700")          # the tooltip has gone, the alert window has painted
        self.screenshot("desktop")
        self.screenshot("contact-list", "main")
        self.screenshot("alert", f'"window:{ALERT_WINDOW}"')
        # The tooltip on purpose: the pointer resting on the entry.
        shown_before = len(self.host.calls("tooltipShown"))
        self.host.send(f"list-hover #{entry_id}")
        self.host.send("wait 1200")         # past the hover time, and painted
        self.screenshot("tooltip")
        self.host.send("pointer-away")
        self.follower.wait(lambda: any(r.get("entryId") == entry_id
                                       for r in self.host.calls("tooltipShown")[shown_before:]),
                           self.deadline() + 15, "the weather entry's tooltip")
        pages = ("POP-3", "Weather")
        for page, name in zip(pages, ("preferences-pop3", "preferences-weather")):
            self.host.send(f"prefs-show {page}")
            self.host.send("wait 700")
            self.screenshot(name, "prefs")
            self.check_page_shown(page, pages)
        self.host.send("prefs-cancel")
        self.follower.wait(lambda: len(self.host.calls("screenshot")) >= self.screenshots_asked,
                           self.deadline() + 15, "the screenshots")

    def check_page_shown(self, page, pages):
        """The picture just taken shows the page it is named after: that page
        is visible in the preferences window and no other is."""
        def page_lines():
            return [r for r in self.host.records()
                    if r.get("what") == "window" and str(r.get("target", "")).startswith("page:")]

        before = len(page_lines())
        for other in pages:
            self.host.send(f"window page:{other}")
        self.follower.wait(lambda: len(page_lines()) >= before + len(pages), self.deadline() + 15,
                           f"the state of the {page} page")
        visible = [line["target"][len("page:"):] for line in page_lines()[before:] if line.get("visible")]
        if visible != [page]:
            raise DemoFailed(f"the picture of the {page} page shows {visible or 'no page'}")

    def screenshot(self, name, target=""):
        """The host photographs the target (the whole screen by default) as a BMP."""
        os.makedirs(self.shots, exist_ok=True)
        path = to_windows(os.path.join(self.shots, name + ".bmp"))
        self.host.send(f"screenshot '{path}' {target}".rstrip())
        self.screenshots_asked += 1

    def finish_host(self):
        """The end of the script: the host sends "stop" and "unload" and exits."""
        log("\n== ending the host: the plug-ins are stopped and unloaded")
        code = self.host.finish(timeout=30)
        self.follower.poll()
        if code != 0:
            raise DemoFailed(f"the development host exited with code {code}")

    def convert_screenshots(self):
        for name in sorted(os.listdir(self.shots)):
            if name.endswith(".bmp"):
                bmp = os.path.join(self.shots, name)
                subprocess.run(["convert", bmp, bmp[:-4] + ".png"], check=True)
                os.unlink(bmp)
        self.crop_to_main_window("menu.png")
        self.crop_to_main_window("tooltip.png", height=260, to_the_edge=True)
        # The main window with the alert beside it, without the empty screen between.
        pictures = [os.path.join(self.shots, name) for name in ("contact-list.png", "alert.png")]
        subprocess.run(["convert", "-background", "#3a6ea5", "-gravity", "North", pictures[0], pictures[1],
                        "+smush", "16", "-bordercolor", "#3a6ea5", "-border", "16",
                        os.path.join(self.shots, "overview.png")], check=True)

    def crop_to_main_window(self, name, height=200, to_the_edge=False):
        """A whole-screen picture cut down to the top of the main window, with
        what opened over it (a popup menu); to_the_edge: and what stands
        beside it up to the screen's right edge (a tooltip wider than the
        window)."""
        where = next((r for r in self.host.records() if r.get("what") == "window" and r.get("target") == "main"), None)
        if where is None:
            return
        path = os.path.join(self.shots, name)
        width = where["width"]
        if to_the_edge:
            screen = subprocess.run(["identify", "-format", "%w", path], capture_output=True, text=True, check=True)
            width = int(screen.stdout) - where["x"]
        geometry = f"{width}x{min(where['height'], height)}+{where['x']}+{where['y']}"
        subprocess.run(["convert", path, "-crop", geometry, "+repage", path], check=True)

    def keep_transcript(self):
        if self.host is None:
            return
        try:
            shutil.copy(self.host.transcript.path, os.path.join(self.out, "transcript.jsonl"))
            shutil.copy(self.host.output_path, os.path.join(self.out, "host-output.log"))
        except OSError:
            pass

    def stop_everything(self):
        if self.host is not None and self.host.running():
            # Closing the script's input ends the host as Velmora ends: stop, unload.
            try:
                self.host.finish(timeout=15)
            except (DevHostError, OSError):
                pass
        self.keep_transcript()
        if self.host is not None:
            self.host.cleanup()
        if self.weather is not None:
            self.weather.cleanup()
        if self.pop is not None:
            self.pop.cleanup()

    def describe_failure(self):
        lines = []
        if self.follower is not None:
            lines.append("what the contact list showed last:\n" + self.follower.view.render())
        if self.host is not None:
            code = self.host.process.poll() if self.host.process else None
            if code is not None:
                lines.append(f"the development host's exit code: {code}")
            output = read_text(os.path.join(self.out, "host-output.log")).strip()
            if output:
                lines.append("the development host wrote:\n" + output)
            lines.append(f"everything it did: {os.path.join(self.out, 'transcript.jsonl')}")
        return "\n".join(lines)


def clear_output(out):
    """What an earlier run left in the output folder goes; nothing else there."""
    os.makedirs(out, exist_ok=True)
    os.chmod(out, 0o755)
    for name in ("settings", "screenshots"):
        shutil.rmtree(os.path.join(out, name), ignore_errors=True)
    for name in ("transcript.jsonl", "host-output.log"):
        if os.path.exists(os.path.join(out, name)):
            os.unlink(os.path.join(out, name))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument("--window", action="store_true", help="show the main window on $DISPLAY until it is closed")
    mode.add_argument("--headless", action="store_true", help="run on the virtual display for a bounded time")
    parser.add_argument("--out", default=os.path.join(ROOT, "demo-out"), help="folder for settings, transcript, screenshots")
    mode.add_argument("--pictures", metavar="DIR", help="headless, and the README's pictures written into DIR")
    parser.add_argument("--seconds", type=int, default=60, help="time limit of a headless run (default 60)")
    args = parser.parse_args()
    if args.pictures:
        args.headless = True

    out = os.path.abspath(args.out)
    clear_output(out)
    demo = Demo(out, args.headless, args.seconds)
    try:
        demo.start_servers()
        demo.start_host()
        demo.run_headless() if args.headless else demo.run_window()
    except KeyboardInterrupt:
        log("\n== interrupted: stopping the host and the servers")
        demo.stop_everything()
        return 130
    except (DemoFailed, PeerError, DevHostError, FileNotFoundError, subprocess.CalledProcessError) as e:
        demo.stop_everything()
        log(f"\ntools/demo: FAILED: {e}\n{demo.describe_failure()}")
        return 1
    demo.stop_everything()
    if args.headless:
        log(f"\n== all there: the count went from {ALIAS} ({demo.counts[0]}) to ({demo.counts[1]}), "
            "the alert appeared, both weather entries show their conditions")
        log(f"   screenshots in {demo.shots}:")
        for name in sorted(os.listdir(demo.shots)):
            log(f"     {name}")
    if args.pictures:
        os.makedirs(args.pictures, exist_ok=True)
        for shot, picture in PICTURES.items():
            shutil.copy(os.path.join(demo.shots, shot), os.path.join(args.pictures, picture))
            log(f"   picture {os.path.join(args.pictures, picture)}")
    log(f"   transcript {os.path.join(out, 'transcript.jsonl')}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
