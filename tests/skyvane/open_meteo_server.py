"""A local HTTPS server that answers as Open-Meteo does, for the weather
plug-in's tests: Python's own http.server behind ssl, on a loopback port,
with a certificate from the run's test CA.

    with OpenMeteoServer(certificate) as server:
        server.url                       # https://localhost:PORT/v1/forecast
        server.next_answers(Answer(429, "error_minutely_limit.json", {"Retry-After": "60"}))
        server.requests                  # every request, in order
        server.requests[0].answered      # when its answer's last byte went out

A request for some coordinates is answered from the recorded answers in
open_meteo_answers/ (places.json names the file for each coordinate pair):
one object for one place, an array in the request's order for several.
Coordinates without a recording get Open-Meteo's shape with every value
null (the recording `null_answer` names). Another folder of recordings
(the demo's) may stand in. Answers queued with next_answers go out first, one per request.
"""

import json
import os
import ssl
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from peers import free_port

ANSWERS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "open_meteo_answers")

__all__ = ["OpenMeteoServer", "Answer", "Request", "recorded"]


def recorded(name, folder=ANSWERS):
    with open(os.path.join(folder, name), encoding="utf-8") as f:
        return json.load(f)


class Answer:
    """One answer to send instead of the recorded ones: a status, a recorded
    body (a file name in open_meteo_answers/, or bytes), extra header lines,
    and a delay before anything is sent."""

    def __init__(self, status=200, body=None, headers=None, delay=0.0):
        self.status = status
        self.body = body
        self.headers = headers or {}
        self.delay = delay


class Request:
    def __init__(self, path, query, headers, server_name):
        self.time = time.monotonic()  # its arrival, headers read
        self.answered = None          # time.monotonic() once the answer's last byte was sent
        self.path = path
        self.query = query            # {name: value}, each name once
        self.headers = headers        # {lower-case name: value}
        self.server_name = server_name  # the SNI the client sent

    def point(self):
        """The Weather Service's point=LAT,LON as a pair of texts."""
        return tuple(self.query.get("point", "").split(",", 1))

    def places(self):
        latitudes = self.query.get("latitude", "").split(",")
        longitudes = self.query.get("longitude", "").split(",")
        return list(zip(latitudes, longitudes))

    def __repr__(self):
        return f"<Request {self.path} {self.places()}>"


class OpenMeteoServer:
    content_type = "application/json; charset=utf-8"

    def __init__(self, certificate, host_name="localhost", address="127.0.0.1", answers=ANSWERS,
                 null_answer="holtsville_nulls.json"):
        self.answers = answers
        self.null_answer = null_answer
        self.address = address
        self.port = free_port(address)
        self.host_name = host_name
        self.requests = []
        self._queued = []
        self._lock = threading.Lock()
        self._sni = threading.local()
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.minimum_version = ssl.TLSVersion.TLSv1_2
        context.load_cert_chain(certificate.cert_path, certificate.key_path)
        self._server_names = []
        context.sni_callback = self._note_server_name
        self._context = context
        self._httpd = None
        self._thread = None

    @property
    def url(self):
        return f"https://{self.host_name}:{self.port}/v1/forecast"

    def _note_server_name(self, ssl_socket, server_name, context):
        with self._lock:
            self._server_names.append(server_name)

    def next_answers(self, *answers):
        with self._lock:
            self._queued.extend(answers)

    def request_count(self):
        with self._lock:
            return len(self.requests)

    def _take_queued(self):
        with self._lock:
            return self._queued.pop(0) if self._queued else None

    def _null(self, latitude, longitude):
        answer = recorded(self.null_answer, self.answers)
        answer["latitude"], answer["longitude"] = float(latitude), float(longitude)
        return answer

    def _recorded_answer(self, request):
        places = recorded("places.json", self.answers)
        answers = []
        for latitude, longitude in request.places():
            name = places.get(f"{latitude},{longitude}")
            answers.append(recorded(name, self.answers) if name else self._null(latitude, longitude))
        body = answers[0] if len(answers) == 1 else answers
        return json.dumps(body, ensure_ascii=False, separators=(",", ":")).encode("utf-8")

    def _queued_body(self, name):
        return json.dumps(recorded(name, self.answers), ensure_ascii=False, separators=(",", ":")).encode("utf-8")

    def _handler(self):
        server = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                parsed = urllib.parse.urlsplit(self.path)
                query = dict(urllib.parse.parse_qsl(parsed.query, keep_blank_values=True))
                headers = {k.lower(): v for k, v in self.headers.items()}
                with server._lock:
                    sni = server._server_names[-1] if server._server_names else None
                request = Request(parsed.path, query, headers, sni)
                with server._lock:
                    server.requests.append(request)
                queued = server._take_queued()
                status, extra, body = 200, {}, None
                if queued is not None:
                    if queued.delay:
                        time.sleep(queued.delay)
                    status, extra = queued.status, queued.headers
                    if isinstance(queued.body, bytes):
                        body = queued.body
                    elif queued.body is not None:
                        body = server._queued_body(queued.body)
                if body is None and status == 200:
                    body = server._recorded_answer(request)
                    if isinstance(body, tuple):  # a recording that is a refusal
                        status, extra, body = body
                body = body or b""
                self.close_connection = True
                try:
                    self.send_response(status)
                    self.send_header("Content-Type", server.content_type)
                    self.send_header("Content-Length", str(len(body)))
                    for name, value in extra.items():
                        self.send_header(name, value)
                    self.end_headers()
                    self.wfile.write(body)
                    request.answered = time.monotonic()
                except (ConnectionError, ssl.SSLError):
                    pass  # the client gave up waiting (the slow answers)

        return Handler

    def start(self):
        self._httpd = ThreadingHTTPServer((self.address, self.port), self._handler())
        self._httpd.daemon_threads = True
        self._httpd.socket = self._context.wrap_socket(self._httpd.socket, server_side=True)
        self._thread = threading.Thread(target=self._httpd.serve_forever, daemon=True)
        self._thread.start()
        return self

    def stop(self):
        if self._httpd is not None:
            self._httpd.shutdown()
            self._httpd.server_close()
            self._httpd = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
        return False
