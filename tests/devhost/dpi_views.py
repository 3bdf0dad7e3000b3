"""The development host's own windows at a chosen DPI, for the DPI tests and
for the pictures in docs/: the Wine prefix's LogPixels set for the run (and
put back after), the main window with a mail account and two zipcodes, the
preferences window and a new-mail alert.

    VELMORA_BUILD=build/win32 PYTHONPATH=tests/harness:tests/devhost python3 tests/devhost/dpi_views.py [FOLDER]

writes FOLDER/devhost-{main,preferences,alert}-{96,144}.png (FOLDER: docs/).
What the pictures show does not change from run to run: the weather comes
from the demo's recorded Open-Meteo answers, the selected entry is a weather
entry (a mail entry's tooltip tells the time of its check), the pointer
rests away from the list, and the preferences show the Weather page (the
POP-3 page's list tells the times of the checks)."""

import contextlib
import os
import subprocess
import sys

from devhost import SOURCE, DevHost, wine_reg_add, wine_run

sys.path.insert(0, os.path.join(SOURCE, "tests", "skyvane"))  # the Open-Meteo stand-in lives with the weather tests
from open_meteo_server import OpenMeteoServer  # noqa: E402
from scripted import ScriptedServer, pop3_mailbox  # noqa: E402
from settings_files import Account, write_pop3_ini, write_skyvane_ini  # noqa: E402
from test_prefs_window import session_display  # noqa: E402
from tls_certificates import TestCa, WinePrefixTrust  # noqa: E402

DESKTOP = r"HKCU\Control Panel\Desktop"
ALERT = '"window:Velmora alert"'


@contextlib.contextmanager
def dpi(value):
    """Programs started inside run at this DPI; the prefix's own setting
    (none: 96) comes back afterwards."""
    wine_reg_add(DESKTOP, "LogPixels", str(value), "REG_DWORD")
    try:
        yield
    finally:
        wine_run(["reg", "delete", DESKTOP, "/v", "LogPixels", "/f"])


mailbox_of_three = pop3_mailbox(stat="+OK 3 900")


def host_with_an_alert(port, open_meteo_url=None):
    """Both plug-ins, the main window shown, an account with new mail (its
    alert open) and two zipcodes: their weather from Open-Meteo at the
    address given, else from a weather service on loopback."""
    host = DevHost(["pop3.dll", "skyvane.dll"], script="-", no_window=False)
    write_pop3_ini(host.settings_dir, [Account("ann@work.test", username="ann", password="pw", port=port,
                                               display="Work", attempt=600)])
    weather = dict(open_meteo_url=open_meteo_url) if open_meteo_url else dict(service_host="127.0.0.1")
    write_skyvane_ini(host.settings_dir, ["02134", "62701"], expanded=1, **weather)
    return host


DEMO_ANSWERS = os.path.join(SOURCE, "tools", "demo-data", "open-meteo")
SELECTED = "Springfield, IL [72\u00b0/75\u00b0]"


@contextlib.contextmanager
def recorded_weather():
    """Open-Meteo on loopback, answering from the demo's recordings; its CA
    trusted in the prefix while it runs. Gives its address."""
    ca = TestCa(common_name="Velmora Pictures Root CA")
    trust = WinePrefixTrust(ca)
    server = OpenMeteoServer(ca.issue("localhost"), answers=DEMO_ANSWERS, null_answer="unknown_place.json")
    trust.add()
    server.start()
    try:
        yield server.url
    finally:
        server.stop()
        trust.remove()
        ca.cleanup()


def start(host):
    host.start()
    host.run("event start")
    host.wait_for(r'"what":"alertWindow"', timeout=20)
    # The weather entries have said what became of their first exchange.
    host.wait_for(lambda r: r["what"] == "listUpdateTooltip" and r.get("plugin") == "skyvane.dll", timeout=20,
                  anywhere=True)


def shoot(host, name, target, folder):
    """The target window as the display shows it, as PNG in the folder."""
    host.run("wait 700")  # every control has painted itself
    host.run(f"window {target}")
    where = host.wait_for(lambda r: r["what"] == "window" and r["target"] == target.strip('"'), anywhere=False)
    png = os.path.join(folder, name + ".png")
    env = dict(os.environ, DISPLAY=session_display())
    subprocess.run(["import", "-window", "root", "-crop",
                    f"{where['width']}x{where['height']}+{where['x']}+{where['y']}", "+repage", png], env=env, check=True)
    return png


def take_pictures(folder):
    """The pictures, at both DPIs, into the folder; their paths."""
    pictures = []
    with ScriptedServer(mailbox_of_three) as server, recorded_weather() as url:
        for value in (96, 144):
            with dpi(value), host_with_an_alert(server.port, open_meteo_url=url) as host:
                start(host)
                host.wait_for(lambda r: r["what"] == "listUpdateText" and r.get("text") == SELECTED, timeout=20,
                              anywhere=True)
                host.run(f'list-click "{SELECTED}" left')  # its conditions in the status line
                host.run("pointer-away")  # and no tooltip over the list
                pictures.append(shoot(host, f"devhost-main-{value}", "main", folder))
                pictures.append(shoot(host, f"devhost-alert-{value}", ALERT, folder))
                host.run("prefs-show Weather")
                pictures.append(shoot(host, f"devhost-preferences-{value}", "prefs", folder))
                host.run("prefs-cancel")
                host.finish()
    return pictures


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(SOURCE, "docs")
    os.makedirs(folder, exist_ok=True)
    for picture in take_pictures(folder):
        print(picture)
    return 0


if __name__ == "__main__":
    sys.exit(main())
