"""One weather fetch through each real proxy kind, the host's proxy settings
given on its command line."""

import re
import time
import unittest

from peers import Dante, Microsocks, Tinyproxy, free_port, port_open
from weather_fixtures import DEGREE, SUNNY, WeatherService, conditions_xml, entry_id_of, entry_texts, \
    entry_updates, initialize_xml, location_entries, ours, weather_host, write_ini

DONE = f"Springfield, IL [72{DEGREE}/75{DEGREE}]"


def fetch_through(test, proxy, url, steps, service_host=None, remote_names=False, service=None):
    """Runs the host with the proxy until the entry shows its conditions;
    returns the plug-in's transcript records."""
    with proxy:
        args = ["--proxy-remote-names"] if remote_names else []
        host = weather_host(script="-", proxy=url.format(host=proxy.host, port=proxy.port), args=args)
        write_ini(host.settings_dir, ["62701"], service_host=service_host or service.host)
        with host:
            deadline = time.monotonic() + 30
            while host.running() and time.monotonic() < deadline:
                if "62701" in location_entries(host).values() and DONE in entry_texts(host, entry_id_of(host, "62701")):
                    break
                time.sleep(0.1)
            host.finish()
        records = ours(host.records())
        test.assertIn(DONE, entry_texts(host, entry_id_of(host, "62701")), host.describe())
        called = [r["what"] for r in records]
        for step in steps:
            test.assertIn(step, called)
        registered = [r for r in records if r["what"] == "registerProxyClient"]
        test.assertEqual([(r.get("tag"), r.get("clientId")) for r in registered][:1], [("PLUG-IN: SKYVANE", 1002)])
        return records


class ThroughProxies(unittest.TestCase):
    def serve(self, service):
        service.initialize("62701", initialize_xml("Springfield", "IL", "SPR62701", "KSPI"))
        service.conditions("SPR62701", conditions_xml(**SUNNY))

    def test_each_proxy_kind(self):
        cases = [
            ("SOCKS4", lambda: Dante(), "socks4://{host}:{port}", ["socks4SendRequest", "socks4ReadReply"]),
            ("SOCKS5", lambda: Dante(), "socks5://{host}:{port}",
             ["socks5SendGreeting", "socks5ReadGreetingReply", "socks5SendConnect", "socks5ReadConnectReply"]),
            ("SOCKS5 with a password", lambda: Microsocks(user="ann", password="s3cret"),
             "socks5://ann:s3cret@{host}:{port}",
             ["socks5SendGreeting", "socks5ReadGreetingReply", "socks5SendAuth", "socks5ReadAuthReply",
              "socks5SendConnect", "socks5ReadConnectReply"]),
            ("HTTP", lambda: Tinyproxy(), "http://{host}:{port}", ["httpSendConnect", "httpReadConnectReply"]),
        ]
        with WeatherService() as service:
            self.serve(service)
            for name, make, url, steps in cases:
                with self.subTest(proxy=name):
                    records = fetch_through(self, make(), url, steps, service=service)
                    connects = [r for r in records if r["what"] in ("socks4SendRequest", "socks5SendConnect",
                                                                    "httpSendConnect")]
                    # The service's own address went to the proxy, port 80.
                    self.assertTrue(all(r.get("server") == f"{service.host}:80" for r in connects), connects)

    def test_proxy_resolves_the_service_name(self):
        # The name goes to the proxy unresolved: 0.0.0.0 port 80 and the name,
        # which the proxy resolves to the service on 127.0.0.1.
        if port_open("127.0.0.1", 80):
            self.skipTest("127.0.0.1:80 is in use")
        with WeatherService(address="127.0.0.1") as service:
            self.serve(service)
            records = fetch_through(self, Dante(), "socks5://{host}:{port}", ["socks5SendConnect"],
                                    service_host="localhost", remote_names=True)
        connects = [r for r in records if r["what"] == "socks5SendConnect"]
        self.assertTrue(connects)
        self.assertTrue(all((r.get("name"), r.get("server")) == ("localhost", "0.0.0.0:80") for r in connects),
                        connects)


class ProxyDown(unittest.TestCase):
    def test_a_proxy_that_cannot_be_reached_is_told_as_the_proxy(self):
        """Nothing listens where the proxy should be: the proxy is named,
        not the weather service, for each kind and for a name that does not
        resolve."""
        cases = [("SOCKS5", "socks5://127.0.0.1:{port}"), ("SOCKS4", "socks4://127.0.0.1:{port}"),
                 ("HTTP", "http://127.0.0.1:{port}"), ("SOCKS5 by an unknown name", "socks5://proxy.invalid:{port}")]
        with WeatherService() as service:
            for name, url in cases:
                with self.subTest(proxy=name):
                    host = weather_host(script="-", proxy=url.format(port=free_port()))
                    write_ini(host.settings_dir, ["62701"], service_host=service.host)
                    told = re.compile(r"62701\r\nUnreachable since \d\d:\d\d: the proxy could not be reached\.")
                    with host:
                        deadline = time.monotonic() + 20
                        tips = []
                        while host.running() and time.monotonic() < deadline and not any(told.fullmatch(t) for t in tips):
                            if "62701" in location_entries(host).values():
                                tips = [r["tooltip"] for r in entry_updates(host, entry_id_of(host, "62701"),
                                                                              "listUpdateTooltip")]
                            time.sleep(0.1)
                        host.finish()
                    self.assertTrue(any(told.fullmatch(t) for t in tips), tips)


if __name__ == "__main__":
    unittest.main()
