"""What the warnings tests share: the two HTTPS stand-ins (Open-Meteo's and
the Weather Service's) with one certificate from the run's test CA trusted
in the Wine prefix, the host with both addresses in skyvane.ini, and the
readers of its alerts and tooltips."""


from nws_server import NwsServer
from open_meteo_server import OpenMeteoServer
from tls_certificates import PrefixTrustedTestCase
from weather_fixtures import ours, wait_for, weather_host, write_ini

SPRINGFIELD = ("39.8000", "-89.6495")
HONOLULU = ("21.3160", "-157.8677")  # 96860 and 96863 share it
USER_AGENT = r"^velmora-plugins/\d+\.\d+\.\d+ \(feedback@ondravex\.com\)$"


def alerts(host):
    return [r for r in ours(host.records()) if r.get("what") == "systraySetAlert"]


def entry_with_text(host, text):
    ids = [r["result"] for r in ours(host.records()) if r.get("what") == "listAddEntry"
           and r.get("isSection") == 0 and r.get("isGroup") == 0 and r["text"] == text]
    return ids[-1] if ids else None


def last_tooltip(host, entry_id):
    found = [r["tooltip"] for r in ours(host.records())
             if r.get("what") == "listUpdateTooltip" and r.get("entryId") == entry_id]
    return found[-1] if found else None


def with_warnings(tooltip, *lines):
    """An Open-Meteo tooltip with the warnings' lines above its conditions."""
    place, rest = tooltip.split("\r\n\r\n", 1)
    return place + "\r\n\r\n" + "".join(line + "\r\n" for line in lines) + "\r\n" + rest


class WarningsCase(PrefixTrustedTestCase):

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.certificate = cls.ca.issue("localhost")

    def servers(self):
        meteo = OpenMeteoServer(self.certificate).start()
        self.addCleanup(meteo.stop)
        nws = NwsServer(self.certificate).start()
        self.addCleanup(nws.stop)
        return meteo, nws

    def host(self, meteo, nws, zipcodes, recorder=None, **keys):
        host = weather_host(script="-", recorder=recorder)
        write_ini(host.settings_dir, zipcodes, expanded=1, open_meteo_url=meteo.url, alerts_url=nws.url, **keys)
        return host

    def wait_tooltip(self, host, entry_id, tooltip, timeout=30.0):
        wait_for(host, lambda: last_tooltip(host, entry_id) == tooltip, f"the tooltip {tooltip!r}", timeout)
