"""Takes the pictures of the weather plug-in's preferences page and zipcode
dialog for docs/ (docs/skyvane-page.png, docs/skyvane-zipcode.png): the page
as a new user sees it, Open-Meteo the source and the places named by the
DLL's zipcode table, shown in the development host inside Wine. Nothing is
asked for the weather or the warnings: the base addresses point where
nothing listens.

    VELMORA_BUILD=build/win32 PYTHONPATH=tests/skyvane:tests/harness python3 tests/skyvane/make_screenshots.py
"""

import os
import subprocess
import sys
import tempfile
import time

from devhost import SOURCE, to_windows
from peers import free_port
from weather_fixtures import page_rows, weather_host, write_ini

DIALOG = '"dialog:Add a zipcode..."'
ZIPCODES = ["62701", "02134", "98101"]


def shoot(host, folder, name, target):
    bmp = os.path.join(folder, name + ".bmp")
    host.run("wait 1000")  # until every control has painted itself
    host.run(f'screenshot "{to_windows(bmp)}" {target}')
    png = os.path.join(SOURCE, "docs", name + ".png")
    subprocess.run(["convert", bmp, png], check=True)
    return png


def main():
    folder = tempfile.mkdtemp(prefix="velmora-shots-")
    host = weather_host(script="-")
    write_ini(host.settings_dir, ZIPCODES, open_meteo_url=f"https://127.0.0.1:{free_port()}/v1/forecast",
              alerts="severe", alerts_url=f"https://127.0.0.1:{free_port()}/alerts/active")
    with host:
        host.run("prefs-show Weather")
        deadline = time.monotonic() + 30
        while len(page_rows(host)) < len(ZIPCODES):
            if time.monotonic() > deadline:
                raise RuntimeError("the page's rows did not come in time")
            time.sleep(0.1)
        print(shoot(host, folder, "skyvane-page", "prefs"))
        host.run("click page:Weather 1003")
        host.run(f'set-text {DIALOG} 1004 "60614"')
        print(shoot(host, folder, "skyvane-zipcode", DIALOG))
        host.finish()
    return 0


if __name__ == "__main__":
    sys.exit(main())
