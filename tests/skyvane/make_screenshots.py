"""Takes the pictures of the weather plug-in's preferences page and zipcode
dialog for docs/ (docs/skyvane-page.png, docs/skyvane-zipcode.png): real
locations answered by nginx, shown in the development host inside Wine.

    VELMORA_BUILD=build/win32 PYTHONPATH=tests/skyvane:tests/harness python3 tests/skyvane/make_screenshots.py
"""

import os
import subprocess
import sys
import tempfile
import time

from devhost import SOURCE, to_windows
from weather_fixtures import SUNNY, WeatherService, conditions_xml, initialize_xml, weather_host, write_ini

DIALOG = '"dialog:Add a zipcode..."'
PLACES = [("62701", "Springfield", "IL", "SPR62701", "KSPI"), ("02134", "Boston", "MA", "BOS02134", "KBOS"),
          ("98101", "Seattle", "WA", "SEA98101", "KSEA")]


def shoot(host, folder, name, target):
    bmp = os.path.join(folder, name + ".bmp")
    host.run("wait 1000")  # until every control has painted itself
    host.run(f'screenshot "{to_windows(bmp)}" {target}')
    png = os.path.join(SOURCE, "docs", name + ".png")
    subprocess.run(["convert", bmp, png], check=True)
    return png


def named(host, city):
    return any(city in (r.get("text") or "") for r in host.records() if r.get("what") == "listUpdateText")


def main():
    folder = tempfile.mkdtemp(prefix="velmora-shots-")
    with WeatherService() as service:
        for zipcode, city, state, lockey, obs in PLACES:
            service.initialize(zipcode, initialize_xml(city, state, lockey, obs))
            service.conditions(lockey, conditions_xml(**SUNNY))
        host = weather_host(script="-")
        write_ini(host.settings_dir, [place[0] for place in PLACES], service_host=service.host)
        with host:
            deadline = time.monotonic() + 30
            while not all(named(host, place[1]) for place in PLACES):
                if time.monotonic() > deadline:
                    raise RuntimeError("the places were not named in time")
                time.sleep(0.1)
            host.run("prefs-show Weather")
            print(shoot(host, folder, "skyvane-page", "prefs"))
            host.run("click page:Weather 1003")
            host.run(f'set-text {DIALOG} 1004 "60614"')
            print(shoot(host, folder, "skyvane-zipcode", DIALOG))
            host.finish()
    return 0


if __name__ == "__main__":
    sys.exit(main())
