"""The host's proxy slots wait no longer than the plug-in's socket would:
a proxy whose reply stops short holds the mail checker's worker only for
the receive time-out the plug-in set on its socket, so "stop" and "unload"
during it end the worker without forced termination."""

import os
import sys
import threading
import time
import unittest

from devhost import SOURCE, DevHost
from scripted import ScriptedServer

sys.path.insert(0, os.path.join(SOURCE, "tests", "pop3"))
from mail_fixture import Account, write_pop3_ini  # noqa: E402


REPLIED = threading.Event()   # the short reply is on its way to the plug-in


def short_reply(request_end, reply):
    """A proxy that reads the request up to `request_end` bytes (or to its
    empty line), sends the first part of its reply and nothing more."""
    def behaviour(session):
        while (len(session.text()) < request_end if isinstance(request_end, int)
               else not session.text().endswith(request_end)):
            session.recv(64)
        session.send(reply)
        REPLIED.set()
        session.hold()
    return behaviour


short_socks4 = short_reply(9, b"\x00\x5a\x00\x00")          # half of the 8-byte reply
short_socks5 = short_reply(3, b"\x05")                         # one byte of the 2-byte method choice
short_http = short_reply("\r\n\r\n", b"HTTP/1.1 200 Connection established\r\n")   # no empty line


class ShortProxyReplies(unittest.TestCase):
    def test_stop_and_unload_during_a_short_reply_end_the_worker_in_time(self):
        cases = [
            # (proxy kind, scripted proxy, the slot that sends, the slot left
            # waiting, the events sent meanwhile, as Velmora sends them)
            ("socks4", short_socks4, "socks4SendRequest", "socks4ReadReply", ["stop", "unload"]),
            ("socks5", short_socks5, "socks5SendGreeting", "socks5ReadGreetingReply", ["stop", "unload"]),
            ("http", short_http, "httpSendConnect", "httpReadConnectReply", ["stop", "unload"]),
            ("socks5", short_socks5, "socks5SendGreeting", "socks5ReadGreetingReply", ["unload"]),
        ]
        for kind, behaviour, sent, waiting, events in cases:
            with self.subTest(kind=kind, events=events), ScriptedServer(behaviour) as proxy:
                host = DevHost(["pop3.dll"], script="-", proxy=f"{kind}://127.0.0.1:{proxy.port}")
                write_pop3_ini(host.settings_dir, [Account("ann@work.test", username="ann", password="pw",
                                                           server="127.0.0.1", port=110, attempt=60)])
                REPLIED.clear()
                with host:
                    host.run("event start")
                    host.wait_for(rf'"what":"{sent}".*"result":1', timeout=15)
                    self.assertTrue(REPLIED.wait(10))
                    time.sleep(0.3)   # the worker reads the first bytes and waits in the slot for the rest
                    for event in events:
                        host.run(f"event {event}")
                        host.wait_for(rf'"what":"plugin_main","event":"{event}","result"', timeout=15)
                    records = host.records()

                    def line_of(event, returned):
                        return next(i for i, r in enumerate(records) if r["what"] == "plugin_main"
                                    and r.get("event") == event and ("result" in r) == returned)
                    # The slot came back on its own with its time-out before
                    # the worker was let go: a worker terminated by force at
                    # the end of its wait would never have written it.
                    came_back = [i for i, r in enumerate(records) if r["what"] == waiting]
                    self.assertEqual(len(came_back), 1, host.describe())
                    self.assertLess(line_of(events[0], False), came_back[0])
                    self.assertLess(came_back[0], line_of(events[-1], True))
                    self.assertEqual(records[came_back[0]]["error"], "timed out")
                    self.assertEqual(records[came_back[0]]["result"], 0)


if __name__ == "__main__":
    unittest.main()
