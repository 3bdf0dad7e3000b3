"""A POP3 or IMAP server that answers from memory at once: one thread per
connection reading with blocking calls and answering each complete line in
the same thread, no mailbox, no process to start. Against it a check's time
is nearly all the client's (and the relay's), where Dovecot's login and
mailbox work take most of a check; the floor benchmark measures both.

    with FastMailServer("pop3") as server:   # or "imap"
        ... connect to server.host, server.port (any user, any password) ...

POP3: "+OK" to everything, STAT "+OK 1 120". IMAP: a greeting that names
its capabilities (IMAP4rev1 LITERAL+, no IDLE: the check is polled), OK to
LOGIN (with the capabilities, as Dovecot answers) and LOGOUT, STATUS with one message, unseen.
"""

import socket

from benchlib import LoopbackServer

__all__ = ["FastMailServer"]

POP3_STAT = b"+OK 1 120\r\n"
IMAP_GREETING = b"* OK [CAPABILITY IMAP4rev1 LITERAL+] fast server ready\r\n"


def _pop3_answer(line):
    word = line.split(b" ", 1)[0].upper()
    if word == b"STAT":
        return POP3_STAT, False
    if word == b"QUIT":
        return b"+OK bye\r\n", True
    return b"+OK\r\n", False


def _imap_answer(line):
    tag, _, rest = line.partition(b" ")
    word = rest.split(b" ", 1)[0].upper()
    if word == b"STATUS":
        return b'* STATUS "INBOX" (MESSAGES 1 UNSEEN 1)\r\n' + tag + b" OK STATUS done\r\n", False
    if word == b"LOGOUT":
        return b"* BYE logging out\r\n" + tag + b" OK LOGOUT done\r\n", True
    if word == b"LOGIN":
        # As Dovecot answers: the capabilities after login come with the yes,
        # so a client need not ask for them again.
        return tag + b" OK [CAPABILITY IMAP4rev1 LITERAL+] Logged in\r\n", False
    if word == b"CAPABILITY":
        return b"* CAPABILITY IMAP4rev1 LITERAL+\r\n" + tag + b" OK done\r\n", False
    return tag + b" OK " + word + b" done\r\n", False


class FastMailServer(LoopbackServer):
    """`protocol` "pop3" or "imap", on a free loopback port."""

    def __init__(self, protocol, host="127.0.0.1"):
        if protocol not in ("pop3", "imap"):
            raise ValueError(f"no such protocol: {protocol}")
        self.protocol = protocol
        self._greeting = b"+OK fast server ready\r\n" if protocol == "pop3" else IMAP_GREETING
        self._answer = _pop3_answer if protocol == "pop3" else _imap_answer
        self.connections = 0
        super().__init__(host)

    def accepted(self, when):
        self.connections += 1
        return when

    def serve(self, client, accepted):
        client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        buffered = b""
        try:
            client.sendall(self._greeting)
            while True:
                data = client.recv(65536)
                if not data:
                    return
                buffered += data
                while b"\n" in buffered:
                    line, buffered = buffered.split(b"\n", 1)
                    answer, last = self._answer(line.rstrip(b"\r"))
                    client.sendall(answer)
                    if last:
                        return
                if len(buffered) > 65536:
                    return
        except OSError:
            pass
        finally:
            client.close()
