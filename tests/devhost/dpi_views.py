"""The development host's own windows at a chosen DPI, for the DPI tests and
for the pictures in docs/: the Wine prefix's LogPixels set for the run (and
put back after), the main window with a mail account and two zipcodes, the
preferences window and a new-mail alert.

    VELMORA_BUILD=build/win32 PYTHONPATH=tests/harness:tests/devhost python3 tests/devhost/dpi_views.py

writes docs/devhost-{main,preferences,alert}-{96,144}.png."""

import contextlib
import os
import subprocess
import sys

from devhost import SOURCE, DevHost, wine_reg_add, wine_run
from scripted import ScriptedServer, pop3_mailbox
from settings_files import Account, write_pop3_ini, write_skyvane_ini
from test_prefs_window import session_display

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


def host_with_an_alert(port):
    """Both plug-ins, the main window shown, an account with new mail (its
    alert open) and two zipcodes with no weather service."""
    host = DevHost(["pop3.dll", "skyvane.dll"], script="-", no_window=False)
    write_pop3_ini(host.settings_dir, [Account("ann@work.test", username="ann", password="pw", port=port,
                                               display="Work", attempt=600)])
    write_skyvane_ini(host.settings_dir, ["02134", "62701"], expanded=1, service_host="127.0.0.1")
    return host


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


def main():
    folder = os.path.join(SOURCE, "docs")
    with ScriptedServer(mailbox_of_three) as server:
        for value in (96, 144):
            with dpi(value), host_with_an_alert(server.port) as host:
                start(host)
                host.run('list-click "Work (3)" left')  # its tooltip in the status line
                print(shoot(host, f"devhost-main-{value}", "main", folder))
                print(shoot(host, f"devhost-alert-{value}", ALERT, folder))
                host.run("prefs-show POP-3")
                print(shoot(host, f"devhost-preferences-{value}", "prefs", folder))
                host.run("prefs-cancel")
                host.finish()
    return 0


if __name__ == "__main__":
    sys.exit(main())
