"""Severe-weather warnings over one period: a point is asked again only
after 5 minutes, an update of a warning already told raises no new alert,
and a cancelled warning leaves the tooltip. Runs a little over 5 minutes."""

import time

from test_open_meteo import tooltip_of
from warnings_fixtures import SPRINGFIELD, WarningsCase, alerts, entry_with_text, with_warnings
from weather_fixtures import wait_for


class WarningsOverAPeriod(WarningsCase):

    def test_an_update_and_a_cancellation_five_minutes_later(self):
        meteo, nws = self.servers()
        host = self.host(meteo, nws, ["62701"])
        with host:
            spring = wait_for(host, lambda: entry_with_text(host, "Springfield, IL"), "the entry")
            tornado = "Tornado Warning until " + nws.until_text("2027-01-03T16:45:00-06:00")
            thunder = "Severe Thunderstorm Warning until " + nws.until_text("2027-01-03T17:15:00-06:00")
            self.wait_tooltip(host, spring, with_warnings(tooltip_of("62701"), tornado, thunder))
            self.assertEqual([a["text"] for a in alerts(host)], ["Springfield, IL: " + tornado])
            # The tornado warning updated, the thunderstorm warning cancelled.
            nws.answer_point(SPRINGFIELD, "springfield_update.json")
            wait_for(host, lambda: nws.request_count() >= 2, "the second request", timeout=330)
            waited = nws.requests[1].time - nws.requests[0].time
            self.assertGreaterEqual(waited, 299.0)
            self.assertLess(waited, 320.0)
            self.wait_tooltip(host, spring, with_warnings(tooltip_of("62701"), tornado))
            self.assertEqual(len(alerts(host)), 1)
            time.sleep(2)
            self.assertEqual(nws.request_count(), 2)
            host.finish()


if __name__ == "__main__":
    import unittest
    unittest.main()
