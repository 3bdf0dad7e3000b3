"""Misbehaving servers for the soak and lifecycle runs, built on the
harness's scripted servers: POP3 servers that never greet, answer slowly,
close half-way or never stop sending, and a weather front on port 80 that
hands the requests of some zipcodes to nginx and answers the others badly.

Each server records when its connections came (per zipcode for the weather
front), so that a run can tell whether every account and location kept
being served.
"""

import re
import socket
import threading
import time

from scripted import ScriptedServer

__all__ = ["POP3_BEHAVIOURS", "pop3_server", "WeatherFront", "WEATHER_FAULTS"]


# ---- POP3 ----

def pop3_silent(session):
    """Accepts and never says a word."""
    session.hold()


def pop3_slow(session, pause=1.5):
    """A whole, valid dialogue, each reply a while in coming."""
    session.sleep(pause)
    session.send_line("+OK slow server ready")
    while True:
        command = session.recv_line(timeout=60).upper()
        session.sleep(pause)
        if command.startswith(b"STAT"):
            session.send_line("+OK 1 100")
        elif command.startswith(b"QUIT"):
            session.send_line("+OK bye")
            return
        else:
            session.send_line("+OK")


def pop3_closing(session):
    """Greets, then hangs up as soon as the login starts."""
    session.send_line("+OK ready")
    session.recv_line(timeout=60)


def pop3_endless_positive(session):
    """A greeting that never ends: every receive is a positive reply."""
    session.send_forever(b"+" * 4096, pause=0.01)


def pop3_endless_junk(session):
    """Bytes without end that never make a positive reply."""
    session.send_forever(b"x" * 4096, pause=0.01)


POP3_BEHAVIOURS = {
    "silent": pop3_silent,
    "slow": pop3_slow,
    "closing": pop3_closing,
    "endless-positive": pop3_endless_positive,
    "endless-junk": pop3_endless_junk,
}


def pop3_server(kind):
    """A listening scripted POP3 server of the given kind; its
    `connect_times` are the monotonic times its connections came."""
    behaviour = POP3_BEHAVIOURS[kind]
    times = []

    def timed(session):
        times.append(time.monotonic())
        behaviour(session)

    server = ScriptedServer(timed)
    server.connect_times = times
    return server


# ---- Weather ----

REQUEST_ZIPCODE = re.compile(rb"^GET /wxsvc/(?:initialize\.asp\?zipcode=|curcon\.asp\?lockey=K)(\d+)")


def weather_silent(session, request):
    session.hold()


def weather_slow(session, request, relay):
    """The right answer, trickled over a few seconds."""
    session.send_slowly(relay(request), chunk=64, pause=0.1)


def weather_closing(session, request):
    """Hangs up without answering."""


def weather_cut_body(session, request):
    session.send("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 400\r\n\r\n<adc_database><local>")


def weather_huge_length(session, request):
    session.send("HTTP/1.1 200 OK\r\nContent-Length: 2147483647\r\n\r\n<adc_database>")
    session.hold(20)


def weather_endless_body(session, request):
    session.send("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n<adc_database>")
    session.send_forever(b"<x>" * 1365, pause=0.01)


def weather_endless_header(session, request):
    session.send("HTTP/1.1 200 OK\r\nX-Padding: ")
    session.send_forever(b"a" * 4096, pause=0.01)


WEATHER_FAULTS = {
    "silent": weather_silent,
    "slow": weather_slow,
    "closing": weather_closing,
    "cut-body": weather_cut_body,
    "huge-length": weather_huge_length,
    "endless-body": weather_endless_body,
    "endless-header": weather_endless_header,
}


class WeatherFront:
    """The weather service's address (port 80 on a loopback address of its
    own): requests for zipcodes in `faults` get that fault, all others are
    passed to nginx byte for byte and its answer back."""

    def __init__(self, address, nginx, faults):
        self.nginx = nginx
        self.faults = dict(faults)
        self.requests = {}  # zipcode -> monotonic times of requests
        self._lock = threading.Lock()
        self.server = ScriptedServer(self._serve, address=address, port=80)

    @property
    def host(self):
        return self.server.host

    def stop(self):
        self.server.stop()

    def request_times(self, zipcode):
        with self._lock:
            return list(self.requests.get(zipcode, []))

    def relay(self, request):
        """nginx's whole answer to `request` (it answers with a
        Content-Length and keeps the connection open)."""
        with socket.create_connection((self.nginx.host, self.nginx.port), timeout=10) as s:
            s.sendall(request)
            data = b""
            while b"\r\n\r\n" not in data:
                chunk = s.recv(65536)
                if not chunk:
                    return data
                data += chunk
            head, body = data.split(b"\r\n\r\n", 1)
            match = re.search(rb"(?im)^content-length:\s*(\d+)", head)
            length = int(match.group(1)) if match else 0
            while len(body) < length:
                chunk = s.recv(65536)
                if not chunk:
                    break
                body += chunk
            return head + b"\r\n\r\n" + body

    def _serve(self, session):
        lines = []
        while True:
            line = session.recv_line(timeout=30)
            lines.append(line)
            if line == b"":
                break
        request = b"".join(l + b"\r\n" for l in lines)
        match = REQUEST_ZIPCODE.match(lines[0])
        zipcode = match.group(1).decode() if match else None
        with self._lock:
            self.requests.setdefault(zipcode, []).append(time.monotonic())
        fault = self.faults.get(zipcode)
        if fault is None:
            session.send(self.relay(request))
            session.hold(5)  # nginx keeps the connection; the plug-in closes it
        elif fault == "slow":
            weather_slow(session, request, self.relay)
            session.hold(5)
        else:
            WEATHER_FAULTS[fault](session, request)
