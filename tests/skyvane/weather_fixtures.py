"""Shared pieces of the weather plug-in's tests: the service's XML answers,
skyvane.ini, nginx serving them, and readers of the development host's
transcript for the plug-in's entries."""

import os
import shutil
import tempfile
import time
from xml.sax.saxutils import escape

from devhost import DevHost, find_artifact, wine_run
from window_checks import page_of, probe as window_probe
from peers import Lighttpd, Nginx
from settings_files import read_skyvane_ini as read_ini, write_skyvane_ini as write_ini  # noqa: F401

DEGREE = "\u00b0"
PLUGIN = "skyvane.dll"
FEEDBACK = "weather-desk@example.test"
PAGE = "page:Weather"


def element(name, text):
    return f"<{name}>{escape(text, {chr(34): '&quot;'})}</{name}>"


def initialize_xml(city, state, lockey, obs, home=None, forecast=None, curcond=None):
    """An initialize answer with the keys, the place and the three pages."""
    parts = [element("CityName", city), element("StateCode", state)]
    keys = [element("LocKey", lockey), element("OBS", obs)]
    pages = [element(name, value) for name, value in
             (("HomePage", home), ("ForecastPage", forecast), ("CurCondPage", curcond)) if value is not None]
    return ('<?xml version="1.0" encoding="utf-8"?>\n<adc_database><local>' + "".join(parts) +
            "</local><keys>" + "".join(keys) + "</keys><pages>" + "".join(pages) + "</pages></adc_database>\n")


def conditions_xml(**fields):
    """A current-conditions answer; fields named as the service names them
    (Temperature=, FeelsLike=, WeatherText=, WeatherSym=, UVIndex=)."""
    body = "".join(element(name, value) for name, value in fields.items())
    return f'<?xml version="1.0" encoding="utf-8"?>\n<adc_database><currentconditions>{body}</currentconditions></adc_database>\n'


SUNNY = dict(Temperature="72", FeelsLike="75", WeatherText="Sunny", WeatherSym="1", UVIndex="5")


CGI_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "weather_cgi.py")


class WeatherService:
    """nginx on a loopback address of its own, port 80, serving initialize
    answers by zipcode and current conditions by location key. With
    `chunked`, lighttpd serves the same answers from a script that writes
    them in pieces, so they arrive in chunked transfer coding."""

    def __init__(self, address=None, chunked=False):
        self.root = tempfile.mkdtemp(prefix="velmora-weather-")
        os.chmod(self.root, 0o755)
        if chunked:
            os.makedirs(os.path.join(self.root, "wxsvc"))
            for name in ("initialize.asp", "curcon.asp"):
                shutil.copy(CGI_SCRIPT, os.path.join(self.root, "wxsvc", name))
            self.nginx = Lighttpd(self.root, address=address)
        else:
            self.nginx = Nginx(self.root, address=address)

    @property
    def host(self):
        return self.nginx.host

    def initialize(self, zipcode, xml):
        self.nginx.put(f"init-{zipcode}.xml", xml)

    def conditions(self, lockey, xml):
        self.nginx.put(f"cc-{lockey}.xml", xml)

    def requests(self):
        """The request lines the server has logged, in order."""
        path = os.path.join(self.nginx.dir, "access.log")
        try:
            with open(path, encoding="latin-1") as f:
                return [line.split('"')[1] for line in f if '"' in line]
        except FileNotFoundError:
            return []

    def access_log(self):
        with open(os.path.join(self.nginx.dir, "access.log"), encoding="latin-1") as f:
            return f.read().splitlines()

    def __enter__(self):
        self.nginx.start()
        return self

    def __exit__(self, *exc):
        self.nginx.cleanup()
        shutil.rmtree(self.root, ignore_errors=True)
        return False


class WeatherHost(DevHost):
    """The development host with the weather plug-in alone, started: a
    script's first action is "start" (the host sends only "load" and the
    tables by itself)."""

    def __init__(self, settings_dir=None, script=None, **kwargs):
        if isinstance(script, list):
            script = ["event start"] + script
        super().__init__(plugins=(PLUGIN,), settings_dir=settings_dir, script=script, **kwargs)

    def finish(self, timeout=30.0):
        """Ends the script and reads the whole transcript and the settings
        file the plug-in left (final_ini), both kept once the host's folder
        is gone."""
        code = super().finish(timeout)
        self.records()
        path = os.path.join(self.settings_dir, "skyvane.ini")
        self.final_ini = read_ini(self.settings_dir) if os.path.exists(path) else None
        return code

    def start(self):
        started = self.process is None
        super().start()
        if started and self.script == "-":
            self.send("event start")
        return self


def weather_host(settings_dir=None, **kwargs):
    return WeatherHost(settings_dir=settings_dir, **kwargs)


def ours(records):
    return [r for r in records if r.get("plugin") == PLUGIN]


def location_entries(host):
    """The location entries added so far: {entry id: zipcode}."""
    return {r["result"]: r["text"] for r in ours(host.records())
            if r.get("what") == "listAddEntry" and r.get("isSection") == 0 and r.get("isGroup") == 0}


def entry_updates(host, entry_id, what=None):
    """The list updates of one entry, in order (listUpdateText, listUpdateTooltip, listUpdateIcon)."""
    kinds = (what,) if what else ("listUpdateText", "listUpdateTooltip", "listUpdateIcon")
    return [r for r in ours(host.records()) if r.get("what") in kinds and r.get("entryId") == entry_id]


def entry_texts(host, entry_id):
    return [r["text"] for r in entry_updates(host, entry_id, "listUpdateText")]


def entry_id_of(host, zipcode, nth=0):
    ids = [i for i, z in sorted(location_entries(host).items()) if z == zipcode]
    return ids[nth]


def press_add(host):
    """Presses Add, and waits for the dialog to be registered with the host."""
    opened = len([r for r in host.records() if r.get("what") == "dialogAdd"])
    host.send(f"click {PAGE} 1003")
    wait_for(host, lambda: len([r for r in host.records() if r.get("what") == "dialogAdd"]) > opened,
             "the zipcode dialog")


def page_rows(host):
    """The page's rows, read through the page's own window handle."""
    return [tuple(line.split("\t"))
            for line in window_probe("rows", page_of(host, "skyvane.dll"), "1002").splitlines()]


def wait_for(host, predicate, what, timeout=20.0):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline or not host.running():
            raise AssertionError(f"{what} did not come\n{host.describe()}")
        time.sleep(0.05)


def page_probe(*args):
    """Runs skyvane_page_probe.exe with `args` (what the host's script cannot
    read or do on the page); its output."""
    result = wine_run([find_artifact("skyvane_page_probe.exe"), *args], timeout=30)
    if result.returncode != 0:
        raise AssertionError(f"skyvane_page_probe {' '.join(args)} failed ({result.returncode}): "
                             f"{result.stderr.decode(errors='replace')}")
    return result.stdout.decode("cp1252")
