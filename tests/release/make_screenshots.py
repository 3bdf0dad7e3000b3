"""Takes the pictures of every page of the installer and the uninstaller for
docs/, at 96 and at 144 dots per inch (docs/installer-DPI-NN-PAGE.png): the
release in dist/ installed over an earlier install that a development host
holds, so that the "Close Velmora" question is among them.

    tools/release
    VELMORA_BUILD=build/win32 PYTHONPATH=tests/release:tests/harness python3 tests/release/make_screenshots.py

The display's scale is the prefix's (HKCU\\Control Panel\\Desktop, LogPixels),
set for each run and taken away again at the end (Wine's default is 96): run it alone, not beside tests
that photograph or measure windows.
"""

import os
import re
import shutil
import sys
import time

from devhost import SOURCE, DevHost, to_unix
from display import photograph

os.environ.setdefault("VELMORA_VERSION", re.search(r"project\(\S+ VERSION (\d+\.\d+\.\d+)",
                                                   open(os.path.join(SOURCE, "CMakeLists.txt")).read()).group(1))

from test_release import CAPTION, DIST, PLUGINS, UNINSTALLER, VERSION, Wizard, at_dpi, forget_registration, \
    install_command, run_windows_program, uninstall_done, wizard  # noqa: E402

UNINSTALL_CAPTION = f"Velmora plug-ins {VERSION} Uninstall"


def shoot(dpi, number, name, caption, box=False):
    time.sleep(0.7)  # until every control has painted itself
    left, top, right, bottom = (int(v) for v in " ".join(wizard("box-rect" if box else "rect", caption)[0]).split())
    path = os.path.join(SOURCE, "docs", f"installer-{dpi}dpi-{number:02d}-{name}.png")
    photograph(path, left, top, right - left, bottom - top)
    print(path)


# Where a user's Velmora has its plug-ins, inside the project's prefix.
FOLDER = r"C:\Program Files\Velmora\plugins"


def pages_at(dpi):
    folder = to_unix(FOLDER)
    code, output = run_windows_program(install_command(FOLDER), cwd=DIST)
    if code != 0:
        raise RuntimeError(f"the earlier install failed ({code}): {output}")
    with DevHost([os.path.join(folder, f) for f in PLUGINS.values()], script="-") as host:
        host.wait_for(r'"event":"load","result"')
        setup = Wizard(None, install_command(None, silent=False))
        try:
            setup.page(lambda page: any("Welcome" in t for t in page.texts()), "the welcome page")
            shoot(dpi, 1, "welcome", CAPTION)
            setup.next("Licence")
            shoot(dpi, 2, "licence", CAPTION)
            setup.next("Third-party notices")
            shoot(dpi, 3, "notices", CAPTION)
            setup.next("Choose Components")
            shoot(dpi, 4, "components", CAPTION)
            setup.next("Choose Install Location")
            shoot(dpi, 5, "folder", CAPTION)
            wizard("click", CAPTION, "1")
            setup.box()
            shoot(dpi, 6, "velmora-running", CAPTION, box=True)
            host.finish()
            setup.answer(4)
            setup.page(lambda page: "Installation Complete" in page.texts() and page.buttons[1][0], "the end")
            shoot(dpi, 7, "installed", CAPTION)
            wizard("click", CAPTION, "1027")
            setup.page(lambda page: 1016 in page.controls, "the log")
            shoot(dpi, 8, "installed-details", CAPTION)
            setup.next("The plug-ins are installed")
            shoot(dpi, 9, "finish", CAPTION)
            wizard("click", CAPTION, "1")
            if setup.exit_code() != 0:
                raise RuntimeError("the install did not end well")
        finally:
            setup.end()
    # _?= keeps the uninstaller in place, so that its window is the one seen.
    remove = Wizard(None, [os.path.join(folder, UNINSTALLER), "_?=" + FOLDER], UNINSTALL_CAPTION)
    try:
        remove.page(lambda page: 1 in page.buttons, "the uninstaller")
        shoot(dpi, 10, "uninstall", UNINSTALL_CAPTION)
        wizard("click", UNINSTALL_CAPTION, "1")
        remove.page(uninstall_done, "its end")
        shoot(dpi, 11, "uninstalled", UNINSTALL_CAPTION)
        wizard("click", UNINSTALL_CAPTION, "1")
        remove.exit_code()
    finally:
        remove.end()


def main():
    velmora = os.path.dirname(to_unix(FOLDER))
    if os.path.exists(velmora):
        raise RuntimeError(f"{velmora} is there already: these pictures need it for themselves")
    try:
        for dpi in (96, 144):
            forget_registration()
            with at_dpi(dpi):
                pages_at(dpi)
    finally:
        forget_registration()
        shutil.rmtree(velmora, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
