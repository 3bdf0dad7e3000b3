"""A local HTTPS server that answers as the National Weather Service's
/alerts/active?point=LAT,LON does, for the weather plug-in's warnings tests:
the Open-Meteo stand-in's server (open_meteo_server.py) with the Weather
Service's GeoJSON recordings of nws_answers/.

    with NwsServer(certificate) as server:
        server.url                                   # https://localhost:PORT/alerts/active
        server.answer_point(("39.8000", "-89.6495"), "springfield_update.json")
        server.until_text("2027-01-03T16:45:00-06:00")  # "4:45 PM" as shifted
        server.requests                              # every request, in order

points.json names the recording of each point; "503" answers the service's
problem object with that status; every other point has no warnings. The
recordings were made at their "updated" time: every time in an answer is
moved by the same shift, fixed when the server is made, so that a warning
recorded as ending 45 minutes after its answer ends 45 minutes after now,
in the offset it was written in.
"""

import datetime
import json
import os
import re
import time

from open_meteo_server import Answer, OpenMeteoServer, recorded

ANSWERS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "nws_answers")
RECORDED_AT = datetime.datetime(2027, 1, 3, 22, 0, 0, tzinfo=datetime.timezone.utc)
TIME = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d$")

__all__ = ["NwsServer", "Answer", "ANSWERS"]


class NwsServer(OpenMeteoServer):
    content_type = "application/geo+json"

    def __init__(self, certificate, **kwargs):
        super().__init__(certificate, answers=ANSWERS, **kwargs)
        # Whole minutes, so that the clocks shown are the recordings' minutes moved.
        now = int(time.time()) // 60 * 60
        self.shift = datetime.timedelta(seconds=now - int(RECORDED_AT.timestamp()))
        self._points = {tuple(k.split(",")): v for k, v in recorded("points.json", ANSWERS).items() if k != "_"}

    @property
    def url(self):
        return f"https://{self.host_name}:{self.port}/alerts/active"

    def answer_point(self, point, name):
        with self._lock:
            self._points[tuple(point)] = name

    def shifted(self, text):
        return (datetime.datetime.fromisoformat(text) + self.shift).isoformat()

    def until_text(self, text):
        """The words the plug-in writes for a recorded end: "4:45 PM", or with
        its weekday when it falls on another day there than now."""
        moment = datetime.datetime.fromisoformat(text) + self.shift
        today = datetime.datetime.now(moment.tzinfo).date()
        clock = f"{(moment.hour % 12) or 12}:{moment.minute:02d} {'AM' if moment.hour < 12 else 'PM'}"
        return clock if moment.date() == today else f"{moment.strftime('%a')} {clock}"

    def _moved(self, value):
        if isinstance(value, dict):
            return {k: self._moved(v) for k, v in value.items()}
        if isinstance(value, list):
            return [self._moved(v) for v in value]
        if isinstance(value, str) and TIME.match(value):
            return self.shifted(value)
        return value

    def _render(self, name):
        return json.dumps(self._moved(recorded(name, ANSWERS)), separators=(",", ":")).encode("utf-8")

    def _queued_body(self, name):
        return self._render(name)

    def _recorded_answer(self, request):
        with self._lock:
            name = self._points.get(request.point(), "none.json")
        if name.isdigit():
            return int(name), {}, self._render("error_unavailable.json")
        return self._render(name)
