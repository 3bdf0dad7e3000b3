"""What a TLS client's first flight says, read from the bytes a scripted
server received: the server name it asked for (SNI), if any."""

import struct

__all__ = ["client_hello_server_name"]


def client_hello_server_name(data):
    """The host name of the server_name extension of the ClientHello at the
    front of `data` (str), or None when the hello carries none. Raises
    ValueError when `data` does not begin with a whole ClientHello."""
    if len(data) < 9 or data[0] != 22 or data[5] != 1:
        raise ValueError("not a TLS handshake record with a ClientHello")
    length = int.from_bytes(data[6:9], "big")
    hello = bytes(data[9:9 + length])
    if len(hello) < length:
        raise ValueError("the ClientHello is not whole")
    at = 2 + 32                                   # version, random
    at += 1 + hello[at]                           # session id
    at += 2 + int.from_bytes(hello[at:at + 2], "big")  # cipher suites
    at += 1 + hello[at]                           # compression methods
    if at >= len(hello):
        return None
    end = at + 2 + int.from_bytes(hello[at:at + 2], "big")
    at += 2
    while at + 4 <= end:
        kind, size = struct.unpack(">HH", hello[at:at + 4])
        body = hello[at + 4:at + 4 + size]
        if kind == 0:
            # server_name_list: length, then type 0 (host_name), length, name
            name_length = int.from_bytes(body[3:5], "big")
            return body[5:5 + name_length].decode("ascii")
        at += 4 + size
    return None
