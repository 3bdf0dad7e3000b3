"""Each benchmark once at its smallest size, so that CI notices when one no
longer runs. The figures of a smoke run mean nothing; docs/performance.md
has the real runs."""

import contextlib
import io
import unittest

import floor_bench
import hostile_bench
import idle_bench
import imap_check_bench
import imap_idle_bench
import imap_idle_servers_bench
import mail_bench
import mail_tls_bench
import memory_bench
import open_meteo_bench
import scale_bench
import weather_bench


class BenchSmokeTest(unittest.TestCase):

    def run_bench(self, module, args):
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            self.assertEqual(module.main(args), 0)
        text = out.getvalue()
        self.assertIn("machine:", text)
        self.assertIn("rerun: python3 bench/", text)
        self.assertIn("Targets", text)
        return text

    def test_mail(self):
        text = self.run_bench(mail_bench, ["--check-rounds", "2", "--accounts", "3", "--rounds", "1"])
        self.assertIn("One check on the wire", text)
        self.assertIn("3 accounts all due at once", text)

    def test_mail_over_tls(self):
        self.assertIn("One check over TLS on the wire", self.run_bench(mail_tls_bench, ["--check-rounds", "1"]))

    def test_weather(self):
        self.assertIn("refresh period, median", self.run_bench(weather_bench, ["--locations", "2", "--seconds", "11"]))

    def test_open_meteo(self):
        # Two requests: the smallest update with a gap between requests.
        text = self.run_bench(open_meteo_bench, ["--places", "300", "--wait", "120"])
        self.assertIn("300 new places, one update", text)
        self.assertIn("Wakes of the worker", text)

    def test_idle(self):
        self.assertIn("wakeups per 120 s", self.run_bench(idle_bench, ["--accounts", "2", "--seconds", "3"]))

    def test_memory(self):
        self.assertIn("KiB per record", self.run_bench(memory_bench, ["--records", "3", "--settle", "1"]))

    def test_scale(self):
        text = self.run_bench(scale_bench, ["--start-sizes", "3,6", "--rounds", "1", "--accounts", "4",
                                            "--locations", "4", "--base", "2", "--settle", "1"])
        self.assertIn('"start" on the host', text)
        self.assertIn("KiB per record", text)

    def test_hostile(self):
        self.assertIn("beside one hostile one", self.run_bench(
            hostile_bench, ["--faults", "silent", "--seconds", "8", "--runs", "1"]))

    def test_imap_check(self):
        self.assertIn("One IMAP check on the wire", self.run_bench(imap_check_bench, ["--check-rounds", "1"]))

    def test_floor(self):
        text = self.run_bench(floor_bench, ["--check-rounds", "1", "--count-checks", "1", "--batch-accounts", "3"])
        self.assertIn("floor: bare Winsock client in Wine", text)
        self.assertIn("Calls into the Wine server per IMAP check against fast", text)
        self.assertIn("Calls into the Wine server per account, 3 accounts all due at start", text)

    def test_imap_idle(self):
        text = self.run_bench(imap_idle_bench, ["--accounts", "2", "--seconds", "3", "--deliveries", "1"])
        self.assertIn("IMAP accounts idling", text)
        self.assertIn("From a delivery to the entry's new count", text)

    def test_imap_idle_servers(self):
        # The servers that tell at once: the others take up to a minute a round.
        text = self.run_bench(imap_idle_servers_bench, ["--servers", "dovecot,courier-enhanced,cyrus-idled",
                                                        "--rounds", "1", "--phase", "0"])
        self.assertIn("From a delivery to an idling client hearing of it", text)
        self.assertNotIn("not run:", text)


if __name__ == "__main__":
    unittest.main()
