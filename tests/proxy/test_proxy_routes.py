"""The frame's connection layer and the development host's proxy table
against real proxies on loopback: starts Dante, microsocks and tinyproxy
(open and with basic authentication), then runs proxy_routes_test.exe inside
Wine with their addresses in its environment."""

import os
import subprocess
import unittest

from peers import Dante, Microsocks, Tinyproxy

USER = "ann"
PASSWORD = "s3cret"


def probe_path():
    path = os.environ.get("VELMORA_PROXY_ROUTES_TEST")
    if path:
        return path
    return os.path.join(os.environ["VELMORA_BUILD"], "tests", "proxy", "proxy_routes_test.exe")


class ProxyRoutes(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dante = Dante()
        cls.microsocks = Microsocks(USER, PASSWORD)
        cls.tinyproxy = Tinyproxy()
        cls.tinyproxy_auth = Tinyproxy(USER, PASSWORD)
        cls.peers = [cls.dante, cls.microsocks, cls.tinyproxy, cls.tinyproxy_auth]
        try:
            for peer in cls.peers:
                peer.start()
        except Exception:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        for peer in cls.peers:
            peer.cleanup()

    def test_connection_layer_through_real_proxies(self):
        def url(scheme, peer, credentials=False):
            user = f"{USER}:{PASSWORD}@" if credentials else ""
            return f"{scheme}://{user}{peer.host}:{peer.port}"

        env = dict(os.environ,
                   VELMORA_DANTE_SOCKS4=url("socks4", self.dante),
                   VELMORA_DANTE_SOCKS5=url("socks5", self.dante),
                   VELMORA_MICROSOCKS=url("socks5", self.microsocks, credentials=True),
                   VELMORA_TINYPROXY=url("http", self.tinyproxy),
                   VELMORA_TINYPROXY_AUTH=url("http", self.tinyproxy_auth, credentials=True))
        wine_run = os.path.join(os.environ["VELMORA_SOURCE"], "tools", "wine-run")
        run = subprocess.run([wine_run, probe_path()], env=env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=280)
        output = run.stdout.decode("utf-8", "replace")
        if run.returncode != 0:
            logs = "\n".join(peer.logs() for peer in self.peers)
            self.fail(f"proxy_routes_test.exe exited with {run.returncode}:\n{output}\n{logs}")
        print(output)


if __name__ == "__main__":
    unittest.main()
