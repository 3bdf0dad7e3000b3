"""The scripted server plays the faults it is told to and records what the
client sent."""

import socket
import time
import unittest

from scripted import ScriptedServer


def pop3_like(session):
    session.send_line("+OK ready")
    while True:
        command = session.recv_line()
        if command == b"QUIT":
            session.send_line("+OK bye")
            return
        session.send_slowly("+OK 2 320\r\n", chunk=4, pause=0.02)   # split over receives


class ScriptedServerTest(unittest.TestCase):
    def test_dialogue_is_recorded_and_replies_come_in_pieces(self):
        with ScriptedServer(pop3_like) as server:
            with socket.create_connection(server.address, timeout=5) as client:
                reader = client.makefile("rb")
                self.assertEqual(reader.readline(), b"+OK ready\r\n")
                client.sendall(b"STAT\n")
                self.assertEqual(reader.readline(), b"+OK 2 320\r\n")
                client.sendall(b"QUIT\n")
                self.assertEqual(reader.readline(), b"+OK bye\r\n")
                self.assertEqual(reader.readline(), b"")   # the server closed
            session, = server.wait_for_connections(1)
            self.assertEqual(session.lines(), [b"STAT", b"QUIT"])
            self.assertEqual(server.errors, [])

    def test_silent_server_holds_until_the_client_leaves(self):
        with ScriptedServer(lambda session: session.hold()) as server:
            client = socket.create_connection(server.address, timeout=0.3)
            client.sendall(b"USER ann\n")
            with self.assertRaises(socket.timeout):
                client.recv(1)
            client.close()
            session, = server.wait_for_connections(1)
            self.assertTrue(session.wait_closed(5))
            self.assertEqual(session.lines(), [b"USER ann"])

    def test_stop_ends_endless_senders_and_holders(self):
        def endless(session):
            session.send_line("HTTP/1.1 200 OK")
            session.send_forever()

        with ScriptedServer(endless) as server:
            client = socket.create_connection(server.address, timeout=5)
            self.assertTrue(client.recv(16).startswith(b"HTTP/1.1 200"))
            server.wait_for_connections(1)
            # The client stops reading; stop() must not hang on the full socket.
        client.close()
        self.assertTrue(server.stopping)
        with self.assertRaises(OSError):
            socket.create_connection(server.address, timeout=1).close()

    def test_close_and_reset_half_way(self):
        def close_after_greeting(session):
            session.send("+OK hel")
            session.close()

        def reset_after_greeting(session):
            session.send_line("+OK hello")
            session.recv_line()
            session.reset()

        with ScriptedServer(close_after_greeting) as server:
            with socket.create_connection(server.address, timeout=5) as client:
                data = b""
                while chunk := client.recv(100):
                    data += chunk
                self.assertEqual(data, b"+OK hel")
        with ScriptedServer(reset_after_greeting) as server:
            with socket.create_connection(server.address, timeout=5) as client:
                client.recv(100)
                client.sendall(b"USER ann\n")
                time.sleep(0.2)
                with self.assertRaises(ConnectionResetError):
                    client.recv(100)


if __name__ == "__main__":
    unittest.main()
