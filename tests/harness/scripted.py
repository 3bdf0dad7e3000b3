"""Small scripted TCP servers of our own, for faults real peers never produce:
a greeting that never comes, a reply split over two sends, a connection
closed half-way, a line that never ends, an endless body.

The server's behaviour is a Python function called once per accepted
connection, on a thread of its own, with a `Session`:

    def greeting_then_silence(session):
        session.send_line("+OK hello")
        session.hold()                      # never answers again

    with ScriptedServer(greeting_then_silence) as server:
        ...                                 # point the plug-in at server.port
        server.wait_for_connections(1)
        server.sessions[0].lines()          # what the client sent

Everything a client sends is recorded per session, also what arrives while
the behaviour is sending or holding.
"""

import socket
import struct
import threading
import time

__all__ = ["ScriptedServer", "Session", "ClientGone", "pop3_mailbox"]


class ClientGone(Exception):
    """The client closed the connection (or the server is stopping)."""


class Session:
    """One accepted connection as the behaviour sees it."""

    def __init__(self, server, sock, peer):
        self.server = server
        self.sock = sock
        self.peer = peer
        self.received = bytearray()   # every byte the client sent, in order
        self.closed = False           # by the client
        self._consumed = 0            # how much recv_line/recv have handed out
        self._cond = threading.Condition()
        self._reader = threading.Thread(target=self._read_all, daemon=True)
        self._reader.start()

    # What the client sent.
    def lines(self):
        """The complete lines the client sent, without their line ends."""
        with self._cond:
            data = bytes(self.received)
        parts = data.split(b"\n")
        return [p[:-1] if p.endswith(b"\r") else p for p in parts[:-1]]

    def text(self):
        with self._cond:
            return bytes(self.received).decode("latin-1")

    # Reading, for behaviours that answer request by request.
    def recv_line(self, timeout=10.0):
        """The next line the client sends (bytes, line end removed). Raises
        ClientGone when the client closes first, TimeoutError on time-out."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                end = self.received.find(b"\n", self._consumed)
                if end >= 0:
                    line = bytes(self.received[self._consumed:end])
                    self._consumed = end + 1
                    return line[:-1] if line.endswith(b"\r") else line
                self._wait(deadline)

    def recv(self, size=1, timeout=10.0):
        """At least one and at most `size` bytes that the client sends next."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while self._consumed >= len(self.received):
                self._wait(deadline)
            data = bytes(self.received[self._consumed:self._consumed + size])
            self._consumed += len(data)
            return data

    def _wait(self, deadline):
        if self.closed or self.server.stopping:
            raise ClientGone()
        left = deadline - time.monotonic()
        if left <= 0:
            raise TimeoutError("the client sent nothing in time")
        self._cond.wait(min(left, 0.2))

    # Sending.
    def send(self, data):
        if isinstance(data, str):
            data = data.encode("latin-1")
        try:
            self.sock.sendall(data)
        except OSError as e:
            raise ClientGone() from e

    def send_line(self, text, end="\r\n"):
        self.send(text + end)

    def send_slowly(self, data, chunk=1, pause=0.05):
        """Sends `data` a few bytes at a time (a reply split over receives)."""
        if isinstance(data, str):
            data = data.encode("latin-1")
        for i in range(0, len(data), chunk):
            self.send(data[i:i + chunk])
            self.sleep(pause)

    def send_forever(self, chunk=b"x" * 4096, pause=0.0):
        """Sends without end until the client goes away or the server stops."""
        while not self.server.stopping:
            self.send(chunk)
            if pause:
                self.sleep(pause)
        raise ClientGone()

    # Waiting.
    def sleep(self, seconds):
        """Waits, but ends early when the server stops."""
        if self.server.stop_event.wait(seconds):
            raise ClientGone()

    def hold(self, seconds=None):
        """Keeps the connection open without answering, until the client
        closes it, the server stops or `seconds` pass."""
        deadline = None if seconds is None else time.monotonic() + seconds
        with self._cond:
            while not self.closed and not self.server.stopping:
                if deadline is not None and time.monotonic() >= deadline:
                    return
                self._cond.wait(0.2)

    def wait_closed(self, timeout=10.0):
        """True when the client closed the connection within `timeout`."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while not self.closed and time.monotonic() < deadline:
                self._cond.wait(0.1)
            return self.closed

    def shutdown(self):
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def close(self):
        self.shutdown()
        self.sock.close()

    def reset(self):
        """Closes with a TCP reset instead of an orderly close."""
        try:
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            # Wakes the reading thread without sending anything, so that the
            # close below really happens now and sends the reset.
            self.sock.shutdown(socket.SHUT_RD)
        except OSError:
            pass
        self.sock.close()

    def _read_all(self):
        while True:
            try:
                data = self.sock.recv(65536)
            except OSError:
                data = b""
            with self._cond:
                if data:
                    self.received += data
                else:
                    self.closed = True
                self._cond.notify_all()
            if not data:
                return


class ScriptedServer:
    """A TCP server on loopback whose every connection runs `behaviour`."""

    def __init__(self, behaviour, address="127.0.0.1", port=0):
        self.behaviour = behaviour
        self.sessions = []
        self.errors = []              # exceptions raised by the behaviour
        self.stop_event = threading.Event()
        self._lock = threading.Condition()
        self._listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._listener.bind((address, port))
        self._listener.listen(64)
        self.host, self.port = self._listener.getsockname()
        self._threads = []
        self._acceptor = threading.Thread(target=self._accept_loop, daemon=True)
        self._acceptor.start()

    @property
    def address(self):
        return (self.host, self.port)

    @property
    def stopping(self):
        return self.stop_event.is_set()

    def wait_for_connections(self, n, timeout=10.0):
        """The first `n` sessions, once that many connections were accepted."""
        deadline = time.monotonic() + timeout
        with self._lock:
            while len(self.sessions) < n:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError(f"{len(self.sessions)} of {n} connections came")
                self._lock.wait(left)
            return self.sessions[:n]

    def stop(self):
        if self.stopping:
            return
        self.stop_event.set()
        try:
            self._listener.shutdown(socket.SHUT_RDWR)   # wakes accept()
        except OSError:
            pass
        self._listener.close()
        with self._lock:
            sessions = list(self.sessions)
            self._lock.notify_all()
        for session in sessions:
            session.shutdown()        # unblocks a behaviour stuck in send
            with session._cond:
                session._cond.notify_all()
        for thread in self._threads:
            thread.join(5.0)
        for session in sessions:
            session.close()
        self._acceptor.join(5.0)

    def _accept_loop(self):
        while not self.stopping:
            try:
                sock, peer = self._listener.accept()
            except OSError:
                return
            if self.stopping:
                sock.close()
                return
            session = Session(self, sock, peer)
            thread = threading.Thread(target=self._run, args=(session,), daemon=True)
            with self._lock:
                self.sessions.append(session)
                self._threads.append(thread)
                self._lock.notify_all()
            thread.start()

    def _run(self, session):
        try:
            self.behaviour(session)
        except ClientGone:
            pass
        except Exception as e:  # the test shows it; the server keeps serving
            self.errors.append(e)
        finally:
            if not self.stopping:
                session.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
        return False


def pop3_mailbox(stat="+OK 0 0", password="+OK"):
    """A behaviour for a POP3 server that greets, answers STAT with `stat`
    and PASS with `password`, every other command with "+OK", until QUIT."""

    def behaviour(session):
        session.send_line("+OK ready")
        try:
            while True:
                line = session.recv_line()
                if line.startswith(b"QUIT"):
                    session.send_line("+OK bye")
                    return
                if line.startswith(b"STAT"):
                    session.send_line(stat)
                elif line.startswith(b"PASS"):
                    session.send_line(password)
                else:
                    session.send_line("+OK")
        except ClientGone:
            pass

    return behaviour
