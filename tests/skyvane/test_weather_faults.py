"""skyvane.dll against a scripted weather service of our own, for answers
nginx never gives: odd headers, hostile lengths, lines and bodies that never
end, deep documents, keys that would change the next request, and the
framings of HTTP/1.1 one by one. One server
answers every zipcode in its own way, so all cases run in one host."""

import collections
import re
import threading
import time
import unittest

from peers import free_loopback_address
from scripted import ScriptedServer
from weather_fixtures import DEGREE, SUNNY, conditions_xml, entry_id_of, entry_texts, initialize_xml, \
    location_entries, weather_host, write_ini

PLACE = "Faultville, FV"


def good_answer(zipcode):
    return initialize_xml("Faultville", "FV", f"K{zipcode}", "OBS")


def http(body, *headers, status="200 OK"):
    head = f"HTTP/1.1 {status}\r\n" + "".join(h + "\r\n" for h in headers) + "\r\n"
    return head.encode("latin-1") + (body.encode("latin-1") if isinstance(body, str) else body)


def with_length(body, status="200 OK"):
    return http(body, "Server: scripted", f"Content-Length: {len(body)}", "Content-Type: text/xml", status=status)


def chunked(body, size=None, end="\r\n", extension="", trailers=(), header="Transfer-Encoding: chunked"):
    """`body` in chunks of `size` bytes (one chunk by default), each size
    line with `extension`, the last chunk followed by `trailers`."""
    size = size or len(body)
    pieces = [body[i:i + size] for i in range(0, len(body), size)]
    data = "".join(f"{len(p):x}{extension}{end}{p}{end}" for p in pieces)
    data += f"0{extension}{end}" + "".join(t + end for t in trailers) + end
    return http(data, header)


def answer_slowly(data, chunk, pause):
    def behave(session, attempt):
        session.send_slowly(data, chunk=chunk, pause=pause)
        session.hold()
    return behave


def answer_then_close(data):
    def behave(session, attempt):
        session.send(data)
    return behave


def answer_then_hold(data):
    def behave(session, attempt):
        session.send(data)
        session.hold()
    return behave


def first_then_good(first, zipcode):
    """A faulty first answer, then good ones."""
    def behave(session, attempt):
        if attempt == 0:
            first(session, attempt)
        else:
            session.send(with_length(good_answer(zipcode)))
    return behave


def endless_header_line(session, attempt):
    session.send(b"HTTP/1.1 200 OK\r\nX-Endless: ")
    session.send_forever(b"a" * 1024)


def endless_body(session, attempt):
    session.send(http("", "Content-Type: text/xml"))
    session.send_forever(b"<a>" * 1365)


DEEP = "<a>" * 100000 + "</a>" * 100000
HTML = "<html><head><title>404 Not Found</title></head><body><h1>Not Found</h1></body></html>"
# A line feed in the text reaches us as it is (a parser turns CR LF into LF).
INJECTING_KEY = "K\nX-Injected: yes"
INJECTING_OBS = "O B&x=1#f%"

# zipcode -> (behaviour, shown: the text the entry must reach, or None when it
# must never change from the zipcode)
CASES = {
    "30001": (answer_then_close(with_length(HTML, status="404 Not Found")), None),
    "30002": (answer_then_close(chunked(good_answer("30002"))), PLACE),
    "30003": (answer_then_close(http(good_answer("30003"), "Content-Type: text/xml")), PLACE),
    "30004": (answer_then_hold(http(good_answer("30004"), f"content-length:{len(good_answer('30004'))}")), PLACE),
    "30005": (answer_then_hold(http(good_answer("30005"), "Content-Length: 2147483647")), None),
    "30006": (answer_then_hold(http(good_answer("30006"), "Content-Length: -5")), None),
    "30007": (answer_then_hold(b"HTTP/1.1 200 OK\r\nX-Never-Ends: aaaa"), None),
    "30008": (answer_then_hold(
        f"HTTP/1.1 200 OK\nContent-Length: {len(good_answer('30008'))}\n\n{good_answer('30008')}".encode()), PLACE),
    "30009": (endless_body, None),
    "30010": (answer_then_hold(http(good_answer("30010")[:40], "Content-Length: 5000")), None),
    "30011": (answer_then_close(http(good_answer("30011"), f"Content-Length: {len(good_answer('30011')) + 100}")), PLACE),
    "30012": (first_then_good(answer_then_close(with_length(DEEP)), "30012"), PLACE),
    # HTTP/1.1 framing as servers use it; each answer is held open.
    "30014": (answer_then_hold(chunked(good_answer("30014"), size=17, extension=';name="v;x"',
                                       trailers=("Expires: 0", "X-Checksum: 1"))), PLACE),
    "30015": (answer_slowly(chunked(good_answer("30015"), size=40), chunk=9, pause=0.01), PLACE),
    "30016": (answer_then_hold(chunked(good_answer("30016"), size=64, end="\n",
                                       header="TRANSFER-ENCODING: Chunked")), PLACE),
    "30017": (answer_then_hold(with_length(good_answer("30017")) + b"<junk>not XML</junk>"), PLACE),
    # No length, the connection kept open: the time limit ends the body.
    "30018": (answer_then_hold(http(good_answer("30018"), "Content-Type: text/xml")), PLACE),
    "30019": (answer_then_hold(chunked(good_answer("30019"))[:-30]), None),
    "30020": (answer_then_hold(http("100001\r\n" + good_answer("30020"), "Transfer-Encoding: chunked")), None),
    "30021": (answer_then_hold(http("zz\r\n" + good_answer("30021"), "Transfer-Encoding: chunked")), None),
    # A header line without end is refused at its bound, not kept while it grows.
    "30022": (endless_header_line, None),
}
# Refused or stalled answers: the client gives up the connection itself.
CLIENT_CLOSES = ("30005", "30006", "30007", "30008", "30009", "30010", "30014", "30015", "30016", "30017",
                 "30018", "30019", "30020", "30021", "30022")


class FaultService:
    """Reads each request, then answers it with the behaviour of its zipcode
    (or of the zipcode its location key was made from)."""

    def __init__(self, cases):
        self.cases = cases
        self.lock = threading.Lock()
        self.attempts = collections.defaultdict(list)   # zipcode -> [(session, request bytes)]

    def __call__(self, session):
        lines = []
        while True:
            line = session.recv_line(timeout=15)
            if not line:
                break
            lines.append(line)
        request = bytes(session.received)
        found = re.search(rb"(?:zipcode|lockey)=K?(\d{5})", lines[0])
        target = found.group(1).decode() if found else "30013"  # the injecting key
        with self.lock:
            attempt = len(self.attempts[target])
            self.attempts[target].append((session, request))
        self.cases[target](session, attempt)

    def count(self, zipcode):
        with self.lock:
            return len(self.attempts[zipcode])

    def request(self, zipcode, n):
        with self.lock:
            return self.attempts[zipcode][n][1]


def expected_initialize(host, zipcode):
    return (f"GET /wxsvc/initialize.asp?zipcode={zipcode}&partner=skyvane HTTP/1.1\r\n"
            f"Host: {host}\r\nAccept:*/*\r\n"
            f"Referer: http://{host}/wxsvc/initialize.asp?zipcode={zipcode}&partner=skyvane\r\n\r\n").encode()


class AnswersNginxNeverGives(unittest.TestCase):
    def test_faulty_answers(self):
        behaviours = {zipcode: behaviour for zipcode, (behaviour, _) in CASES.items()}

        def injecting_keys(session, attempt):
            if attempt == 0:
                session.send(with_length(initialize_xml("Faultville", "FV", INJECTING_KEY, INJECTING_OBS)))
            else:
                session.send(with_length(conditions_xml(**SUNNY)))
        behaviours["30013"] = injecting_keys
        service = FaultService(behaviours)
        address = free_loopback_address()
        with ScriptedServer(service, address=address, port=80) as server:
            host = weather_host(script="-")
            write_ini(host.settings_dir, list(behaviours), service_host=address)
            with host:
                deadline = time.monotonic() + 60
                while True:
                    entries = location_entries(host)
                    ids = {z: entry_id_of(host, z) for z in behaviours if z in entries.values()}
                    shown = {z: entry_texts(host, ids[z]) for z in ids}
                    done = (len(ids) == len(behaviours)
                            and all(PLACE in shown[z] for z, (_, text) in CASES.items() if text)
                            and any(t.endswith(f"[72{DEGREE}/75{DEGREE}]") for t in shown["30013"])
                            and all(service.count(z) >= 2 for z in CLIENT_CLOSES + ("30001", "30002")))
                    if done or time.monotonic() > deadline or not host.running():
                        break
                    time.sleep(0.2)
                host.finish()
            self.assertEqual(server.errors, [])

        for zipcode, (_, text) in CASES.items():
            with self.subTest(zipcode=zipcode):
                texts = entry_texts(host, entry_id_of(host, zipcode))
                if text is None:
                    self.assertEqual(texts, [])
                    # The plug-in went on asking: every attempt starts over.
                    self.assertGreaterEqual(service.count(zipcode), 2)
                    self.assertEqual(service.request(zipcode, 1), expected_initialize(address, zipcode))
                else:
                    self.assertIn(text, texts)
        for zipcode in CLIENT_CLOSES:
            with self.subTest(closed_by_client=zipcode):
                self.assertTrue(service.attempts[zipcode][0][0].closed)

        # An ordinary zipcode goes out byte for byte.
        self.assertEqual(service.request("30003", 0), expected_initialize(address, "30003"))
        # Keys that would change the request are percent-encoded in it.
        encoded = "K%0AX-Injected:%20yes&obs=O%20B%26x%3D1%23f%25"
        self.assertEqual(service.request("30013", 1),
                         (f"GET /wxsvc/curcon.asp?lockey={encoded} HTTP/1.1\r\n"
                          f"Host: {address}\r\nAccept:*/*\r\n"
                          f"Referer: http://{address}/wxsvc/curcon.asp?lockey={encoded}\r\n\r\n").encode())


class ALongList(unittest.TestCase):
    def test_a_pass_longer_than_the_time_limit_still_lets_answers_in(self):
        """With 45 silent locations ahead of it, a location's next visit comes
        more than 10 s after its request went out, its answer waiting. The
        answer is read, not given up with the time limit."""
        good = "31000"
        silent = [f"{31001 + i}" for i in range(90)]

        def silent_service(session, attempt):
            session.hold()
        behaviours = {z: silent_service for z in silent}
        behaviours[good] = answer_then_hold(with_length(good_answer(good)))
        service = FaultService(behaviours)
        address = free_loopback_address()
        zipcodes = silent[:45] + [good] + silent[45:]  # in the middle, whichever way the list runs
        with ScriptedServer(service, address=address, port=80) as server:
            host = weather_host(script="-")
            write_ini(host.settings_dir, zipcodes, service_host=address)
            with host:
                deadline = time.monotonic() + 60
                shown = []
                while not any(PLACE in t for t in shown) and time.monotonic() < deadline and host.running():
                    time.sleep(0.5)
                    if good in location_entries(host).values():
                        shown = entry_texts(host, entry_id_of(host, good))
                host.finish()
            self.assertEqual(server.errors, [])
        self.assertIn(PLACE, shown, host.describe())
        self.assertEqual(service.count(good), 1)  # answered at the first attempt


if __name__ == "__main__":
    unittest.main()
