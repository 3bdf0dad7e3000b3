"""skyvane.dll against a scripted weather service of our own, for answers
nginx never gives: statuses with and without bodies, interim answers, odd
headers, codings, hostile or differing lengths, lines and bodies that never
end or end too soon, NUL bytes and UTF-16, deep documents, keys that would
change the next request, and the framings of HTTP/1.1 one by one. One
server answers every zipcode in its own way, so all cases run in one host;
each case says what the entry shows and what its tooltip tells."""

import collections
import email.utils
import gzip
import re
import threading
import time
import unittest

from peers import free_loopback_address
from scripted import ScriptedServer
from weather_fixtures import DEGREE, SUNNY, conditions_xml, entry_id_of, entry_texts, entry_updates, \
    initialize_xml, location_entries, weather_host, write_ini

PLACE = "Faultville, FV"
CONDITIONS = f"{PLACE} [72{DEGREE}/75{DEGREE}]"
SINCE = r"(Unreachable|No usable answer) since \d\d:\d\d: "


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


def good_then(fault, zipcode):
    """The place and the conditions first, then a fault at every attempt."""
    def behave(session, attempt):
        if attempt == 0:
            session.send(with_length(good_answer(zipcode)))
        elif attempt == 1:
            session.send(with_length(conditions_xml(**SUNNY)))
        else:
            fault(session, attempt)
    return behave


def trickle(session, attempt):
    """A byte of a header line every few seconds: always progressing, never done."""
    session.send(b"HTTP/1.1 200 OK\r\nX-Slow: ")
    while True:
        session.sleep(3)
        session.send(b"a")


def utf16(text):
    return b"\xff\xfe" + text.encode("utf-16-le")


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

# zipcode -> (behaviour, shown, told): shown is the text the entry must reach,
# or None when it must never change from the zipcode; told is a regular
# expression its last tooltip must match in full, or None when not checked.
def failure(words, place=PLACE, conditions=False):
    tail = r"\r\n\r\nConditions at \d\d:\d\d:\r\nCurrent Conditions: Sunny\r\nTemp: 72F\r\n" \
           r"Feels Like: 75F\r\nUV Index: 5" if conditions else ""
    return re.escape(place) + r"\r\n" + SINCE + re.escape(words) + r"\." + tail


def unknown(zipcode, answered=""):
    return re.escape(f"{zipcode}\r\nThe weather service does not know this zipcode{answered}.")


WS = "the weather service"
BAD_UTF16 = utf16("<a>") + b"\x00\xd8" + "</a>".encode("utf-16-le")  # a high surrogate alone
GOOD_UTF16 = utf16(good_answer("30029").replace('encoding="utf-8"', 'encoding="UTF-16"'))
CASES = {
    "30001": (answer_then_close(with_length(HTML, status="404 Not Found")), None,
              unknown("30001", " (it answered 404 Not Found)")),
    "30002": (answer_then_close(chunked(good_answer("30002"))), PLACE, None),
    "30003": (answer_then_close(http(good_answer("30003"), "Content-Type: text/xml")), PLACE, None),
    "30004": (answer_then_hold(http(good_answer("30004"), f"content-length:{len(good_answer('30004'))}")), PLACE,
              None),
    "30005": (answer_then_hold(http(good_answer("30005"), "Content-Length: 2147483647")), None,
              failure(f"{WS}'s answer could not be used", "30005")),
    "30006": (answer_then_hold(http(good_answer("30006"), "Content-Length: -5")), None,
              failure(f"{WS}'s answer was not well-formed HTTP", "30006")),
    "30007": (answer_then_hold(b"HTTP/1.1 200 OK\r\nX-Never-Ends: aaaa"), None, failure("no answer for 10 s", "30007")),
    "30008": (answer_then_hold(
        f"HTTP/1.1 200 OK\nContent-Length: {len(good_answer('30008'))}\n\n{good_answer('30008')}".encode()), PLACE,
        None),
    "30009": (endless_body, None, failure(f"{WS}'s answer could not be used", "30009")),
    "30010": (answer_then_hold(http(good_answer("30010")[:40], "Content-Length: 5000")), None,
              failure("no answer for 10 s", "30010")),
    # Fewer bytes than the length, then the close: incomplete, never parsed.
    "30011": (answer_then_close(http(good_answer("30011"), f"Content-Length: {len(good_answer('30011')) + 100}")),
              None, failure(f"{WS} closed the connection before its answer was complete", "30011")),
    "30012": (first_then_good(answer_then_close(with_length(DEEP)), "30012"), PLACE, None),
    # HTTP/1.1 framing as servers use it; each answer is held open.
    "30014": (answer_then_hold(chunked(good_answer("30014"), size=17, extension=';name="v;x"',
                                       trailers=("Expires: 0", "X-Checksum: 1"))), PLACE, None),
    "30015": (answer_slowly(chunked(good_answer("30015"), size=40), chunk=9, pause=0.01), PLACE, None),
    "30016": (answer_then_hold(chunked(good_answer("30016"), size=64, end="\n",
                                       header="TRANSFER-ENCODING: Chunked")), PLACE, None),
    "30017": (answer_then_hold(with_length(good_answer("30017")) + b"<junk>not XML</junk>"), PLACE, None),
    # No length, the connection kept open: the time limit ends the body.
    "30018": (answer_then_hold(http(good_answer("30018"), "Content-Type: text/xml")), PLACE, None),
    "30019": (answer_then_hold(chunked(good_answer("30019"))[:-30]), None, failure("no answer for 10 s", "30019")),
    "30020": (answer_then_hold(http("100001\r\n" + good_answer("30020"), "Transfer-Encoding: chunked")), None,
              failure(f"{WS}'s answer was not well-formed HTTP", "30020")),
    "30021": (answer_then_hold(http("zz\r\n" + good_answer("30021"), "Transfer-Encoding: chunked")), None,
              failure(f"{WS}'s answer was not well-formed HTTP", "30021")),
    # A header line without end is refused at its bound, not kept while it grows.
    "30022": (endless_header_line, None, failure(f"{WS}'s answer could not be used", "30022")),
    # Statuses: the last conditions stay on the entry, dated in its tooltip.
    "30023": (good_then(answer_then_close(with_length(HTML, status="500 Internal Server Error")), "30023"),
              CONDITIONS, failure(f"{WS} answered 500 Internal Server Error", conditions=True)),
    "30024": (good_then(answer_then_hold(http("", "Content-Length: 0", status="503 Service Unavailable")), "30024"),
              CONDITIONS, failure(f"{WS} answered 503 Service Unavailable", conditions=True)),
    # A redirect is told, not followed.
    "30025": (answer_then_close(http(HTML, "Location: /wxsvc/elsewhere.asp?zipcode=30025", f"Content-Length: {len(HTML)}",
                                     status="301 Moved Permanently")), None,
              failure(f"{WS} answered 301 Moved Permanently", "30025")),
    # Interim answers before the real one.
    "30026": (answer_then_hold(http("", status="100 Continue") + http("", "Link: </x.css>", status="103 Early Hints")
                               + with_length(good_answer("30026"))), PLACE, None),
    "30027": (answer_then_hold(http("", status="204 No Content")), None,
              failure(f"{WS} sent an empty answer (204 No Content)", "30027")),
    "30028": (answer_then_hold(with_length(good_answer("30028").replace("<local>", "<local>\0"))), None,
              failure(f"{WS}'s answer holds a NUL byte", "30028")),
    "30029": (answer_then_hold(http(GOOD_UTF16, f"Content-Length: {len(GOOD_UTF16)}")), PLACE, None),
    "30030": (answer_then_hold(http(BAD_UTF16, f"Content-Length: {len(BAD_UTF16)}")), None,
              failure(f"{WS}'s answer is not the text its byte order mark says", "30030")),
    "30031": (answer_then_hold(http(good_answer("30031"), "Content-Length:", f" {len(good_answer('30031'))}")), PLACE,
              None),
    "30032": (answer_then_hold(chunked(good_answer("30032"), header="Transfer-Encoding:\r\n\tchunked")), PLACE, None),
    "30033": (answer_then_hold(http(gzip.compress(good_answer("30033").encode()), "Content-Encoding: gzip",
                                    f"Content-Length: {len(gzip.compress(good_answer('30033').encode()))}")), None,
              failure(f"{WS}'s answer came in the gzip coding, which was not asked for", "30033")),
    "30034": (answer_then_hold(http(good_answer("30034"), f"Content-Length: {len(good_answer('30034'))}",
                                    "Content-Length: 3")), None,
              failure(f"{WS}'s answer gave two different lengths", "30034")),
    "30035": (answer_then_close(chunked(good_answer("30035"))[:-30]), None,
              failure(f"{WS} closed the connection before its answer was complete", "30035")),
    "30036": (answer_then_hold(http("", "Content-Length: 0")), None, failure(f"{WS} sent an empty answer (200 OK)", "30036")),
    "30037": (answer_then_hold(with_length('<?xml version="1.0"?><adc_database><error>No such zip</error></adc_database>')),
              None, unknown("30037")),
    "30038": (answer_then_close(b"<html><body>Hello</body></html>\r\n"), None,
              failure(f"{WS}'s answer was not well-formed HTTP", "30038")),
    "30039": (answer_then_hold(http("", "Content-Length: 0", status="429 Too Many Requests")), None,
              failure(f"{WS} answered 429 Too Many Requests", "30039")),
    "30040": (answer_then_hold(http(good_answer("30040"), "Transfer-Encoding: gzip, chunked")), None,
              failure(f"{WS}'s answer came in the gzip coding, which was not asked for", "30040")),
    "30041": (answer_then_hold(http("", "Upgrade: h2c", status="101 Switching Protocols")), None,
              failure(f"{WS} answered 101 Switching Protocols", "30041")),
    "30042": (good_then(answer_then_close(with_length("<adc_database><unclosed>")), "30042"), CONDITIONS,
              failure(f"{WS}'s answer could not be read as XML", conditions=True)),
    # Always progressing, never done: the overall bound ends it, in its own words.
    "30043": (trickle, None, failure("no complete answer within 60 s", "30043")),
    "30044": (answer_then_close(b"HTTP/1.1 200 OK\r\nServer: scripted\r\n"), None,
              failure(f"{WS} closed the connection", "30044")),
    # Ended by the time limit, the body is read, and told for what it is.
    "30045": (answer_then_hold(http("<adc_database><unclosed>", "Content-Type: text/xml")), None,
              failure(f"{WS}'s answer could not be read as XML", "30045")),
}
# Refused or stalled answers: the client gives up the connection itself.
CLIENT_CLOSES = ("30005", "30006", "30007", "30008", "30009", "30010", "30014", "30015", "30016", "30017",
                 "30018", "30019", "30020", "30021", "30022", "30024", "30026", "30027", "30028", "30029", "30030",
                 "30031", "30032", "30033", "30034", "30036", "30037", "30039", "30040", "30041", "30045")


class FaultService:
    """Reads each request, then answers it with the behaviour of its zipcode
    (or of the zipcode its location key was made from)."""

    def __init__(self, cases):
        self.cases = cases
        self.lock = threading.Lock()
        self.attempts = collections.defaultdict(list)   # zipcode -> [(session, request bytes)]
        self.times = []                                  # (monotonic time, zipcode) of each request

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
            self.times.append((time.monotonic(), target))
        self.cases[target](session, attempt)

    def count(self, zipcode):
        with self.lock:
            return len(self.attempts[zipcode])

    def request(self, zipcode, n):
        with self.lock:
            return self.attempts[zipcode][n][1]


def expected_initialize(host, zipcode):
    return (f"GET /wxsvc/initialize.asp?zipcode={zipcode}&partner=skyvane HTTP/1.1\r\n"
            f"Host: {host}\r\nAccept:*/*\r\nAccept-Encoding: identity\r\n"
            f"Referer: http://{host}/wxsvc/initialize.asp?zipcode={zipcode}&partner=skyvane\r\n\r\n").encode()


def last_tooltip(host, entry_id):
    tips = [r["tooltip"] for r in entry_updates(host, entry_id, "listUpdateTooltip")]
    return tips[-1] if tips else None


class AnswersNginxNeverGives(unittest.TestCase):
    def test_faulty_answers(self):
        behaviours = {zipcode: behaviour for zipcode, (behaviour, _, _) in CASES.items()}

        def injecting_keys(session, attempt):
            if attempt == 0:
                session.send(with_length(initialize_xml("Faultville", "FV", INJECTING_KEY, INJECTING_OBS)))
            else:
                session.send(with_length(conditions_xml(**SUNNY)))
        behaviours["30013"] = injecting_keys
        service = FaultService(behaviours)
        address = free_loopback_address()

        def told(host, ids, zipcode):
            pattern = CASES[zipcode][2]
            return pattern is None or (re.fullmatch(pattern, last_tooltip(host, ids[zipcode]) or "") is not None)

        with ScriptedServer(service, address=address, port=80) as server:
            host = weather_host(script="-")
            write_ini(host.settings_dir, list(behaviours), service_host=address)
            with host:
                deadline = time.monotonic() + 90
                while True:
                    entries = location_entries(host)
                    ids = {z: entry_id_of(host, z) for z in behaviours if z in entries.values()}
                    shown = {z: entry_texts(host, ids[z]) for z in ids}
                    done = (len(ids) == len(behaviours)
                            and all(text in shown[z] for z, (_, text, _) in CASES.items() if text)
                            and all(told(host, ids, z) for z in CASES)
                            and any(t.endswith(f"[72{DEGREE}/75{DEGREE}]") for t in shown["30013"])
                            and all(service.count(z) >= 2 for z in CLIENT_CLOSES + ("30001", "30002")))
                    if done or time.monotonic() > deadline or not host.running():
                        break
                    time.sleep(0.5)
                host.finish()
            self.assertEqual(server.errors, [])

        ids = {z: entry_id_of(host, z) for z in CASES}
        for zipcode, (_, text, tooltip) in CASES.items():
            with self.subTest(zipcode=zipcode):
                texts = entry_texts(host, ids[zipcode])
                if text is None:
                    self.assertEqual(texts, [])
                    # The plug-in went on asking: every attempt starts over.
                    self.assertGreaterEqual(service.count(zipcode), 2)
                    self.assertEqual(service.request(zipcode, 1), expected_initialize(address, zipcode))
                else:
                    self.assertIn(text, texts)
                    # What an answer that is not used leaves alone stays.
                    self.assertEqual(texts[-1], text)
                if tooltip is not None:
                    self.assertRegex(last_tooltip(host, ids[zipcode]) or "", "^" + tooltip + "$")
        for zipcode in CLIENT_CLOSES:
            with self.subTest(closed_by_client=zipcode):
                self.assertTrue(service.attempts[zipcode][0][0].closed)
        # The same failure is told once, not at every attempt.
        tips = [r["tooltip"] for r in entry_updates(host, ids["30039"], "listUpdateTooltip")]
        self.assertEqual(len(tips), 1, tips)
        # A redirect is not followed.
        self.assertFalse([r for z in CASES for r in (service.request(z, n) for n in range(service.count(z)))
                          if b"elsewhere" in r])

        # An ordinary zipcode goes out byte for byte.
        self.assertEqual(service.request("30003", 0), expected_initialize(address, "30003"))
        # Keys that would change the request are percent-encoded in it.
        encoded = "K%0AX-Injected:%20yes&obs=O%20B%26x%3D1%23f%25"
        self.assertEqual(service.request("30013", 1),
                         (f"GET /wxsvc/curcon.asp?lockey={encoded} HTTP/1.1\r\n"
                          f"Host: {address}\r\nAccept:*/*\r\nAccept-Encoding: identity\r\n"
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


class RetryAfter(unittest.TestCase):
    def run_host(self, behaviours, until, timeout=60):
        service = FaultService(behaviours)
        address = free_loopback_address()
        with ScriptedServer(service, address=address, port=80) as server:
            host = weather_host(script="-")
            write_ini(host.settings_dir, list(behaviours), service_host=address)
            with host:
                deadline = time.monotonic() + timeout
                while not until(host, service) and time.monotonic() < deadline and host.running():
                    time.sleep(0.2)
                host.finish()
            self.assertEqual(server.errors, [])
        return host, service

    def test_the_service_is_not_asked_again_before_it_said(self):
        busy, calm = "32001", "32002"

        def busy_once(session, attempt):
            if attempt == 2:
                session.send(http("", "Retry-After: 8", "Content-Length: 0", status="503 Service Unavailable"))
            else:
                session.send(with_length(good_answer(busy) if attempt == 0 else conditions_xml(**SUNNY)))
            session.hold()

        def always_good(session, attempt):
            session.send(with_length(good_answer(calm) if attempt == 0 else conditions_xml(**SUNNY)))
            session.hold()

        def done(host, service):
            return service.count(busy) >= 5
        host, service = self.run_host({busy: busy_once, calm: always_good}, done)
        busy_times = [t for t, z in service.times if z == busy]
        self.assertGreaterEqual(len(busy_times), 4, service.times)
        asked_to_wait = busy_times[2]
        after = [(t - asked_to_wait, z) for t, z in service.times if t > asked_to_wait]
        # Neither location asks within the 8 s (counted in whole seconds),
        # but for a request already on its way when the answer came.
        self.assertTrue(after and all(gap < 0.5 or gap >= 7.0 for gap, _ in after), after)
        self.assertTrue(any(gap >= 7.0 for gap, z in after if z == calm), after)
        tooltip = entry_updates(host, entry_id_of(host, busy), "listUpdateTooltip")
        told = [r["tooltip"] for r in tooltip if "503" in r["tooltip"]]
        self.assertEqual(len(told), 1, told)
        self.assertRegex(told[0], r"^Faultville, FV\r\nNo usable answer since \d\d:\d\d: the weather service answered "
                                  r"503 Service Unavailable\.\r\nNot asked again before \d\d:\d\d\.\r\n\r\n"
                                  r"Conditions at \d\d:\d\d:\r\n")
        # Then the conditions again.
        self.assertEqual(entry_texts(host, entry_id_of(host, busy))[-1], CONDITIONS)

    def test_a_wait_of_more_than_an_hour_is_an_hour(self):
        zipcode = "32003"
        later = email.utils.formatdate(time.time() + 7200, usegmt=True)

        def busy(session, attempt):
            session.send(http("", f"Retry-After: {later}", "Content-Length: 0", status="503 Service Unavailable"))

        seen = []

        def told(host, service):
            """The tooltip came, and then longer than a period went by."""
            if not seen and zipcode in location_entries(host).values() \
                    and entry_updates(host, entry_id_of(host, zipcode), "listUpdateTooltip"):
                seen.append(time.monotonic())
            return seen and time.monotonic() - seen[0] > 8
        host, service = self.run_host({zipcode: busy}, told)
        time_of = re.search(r"since (\d\d):(\d\d): .*Not asked again before (\d\d):(\d\d)\.",
                            entry_updates(host, entry_id_of(host, zipcode), "listUpdateTooltip")[-1]["tooltip"], re.S)
        self.assertIsNotNone(time_of)
        h1, m1, h2, m2 = map(int, time_of.groups())
        self.assertIn((h2 * 60 + m2 - h1 * 60 - m1) % 1440, (60, 61))
        self.assertEqual(service.count(zipcode), 1)  # not asked again every 5 s


if __name__ == "__main__":
    unittest.main()
