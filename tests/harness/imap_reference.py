"""The reference IMAP check, made with Python's imaplib: the commands the
plug-in's polled check sends (greeting, CAPABILITY where the greeting did not
tell, LOGIN, STATUS "INBOX" (MESSAGES UNSEEN), LOGOUT), each answered before
the next. Benchmarks time it beside the plug-in on the same Dovecot; tests
use it to tell what the server itself counts.

    messages, unseen = imap_check("127.0.0.1", 1143, "ann", "s3cret")
"""

import imaplib
import re
import ssl

__all__ = ["ImapCheckError", "imap_check"]

_STATUS = re.compile(rb"\(([^)]*)\)\s*$")
_GREETING_CAPABILITY = re.compile(rb"\[CAPABILITY ([^\]]*)\]", re.IGNORECASE)


class _GreetingCapabilities:
    """imaplib asks CAPABILITY after every greeting; the plug-in does not
    when the greeting already told, so neither does the reference."""

    def _get_capabilities(self):
        told = _GREETING_CAPABILITY.search(self.welcome or b"")
        if told is None:
            return super()._get_capabilities()
        self.capabilities = tuple(told.group(1).decode("ascii", "replace").upper().split())


class _Imap(_GreetingCapabilities, imaplib.IMAP4):
    pass


class _ImapTls(_GreetingCapabilities, imaplib.IMAP4_SSL):
    pass


class ImapCheckError(RuntimeError):
    pass


def _status_numbers(line):
    match = _STATUS.search(line)
    if match is None:
        raise ImapCheckError(f"no STATUS list in {line!r}")
    words = match.group(1).split()
    return {words[i].upper().decode(): int(words[i + 1]) for i in range(0, len(words) - 1, 2)}


def imap_check(host, port, user, password, tls=False, cafile=None, server_name=None, timeout=10):
    """(messages, unseen) of the user's INBOX. With `tls`, TLS from the
    first byte, the certificate checked against `cafile` and `server_name`."""
    if tls:
        context = ssl.create_default_context(cafile=cafile)
        client = _ImapTls(server_name or host, port, ssl_context=context, timeout=timeout)
    else:
        client = _Imap(host, port, timeout=timeout)
    try:
        client.login(user, password)
        kind, data = client.status('"INBOX"', "(MESSAGES UNSEEN)")
        if kind != "OK":
            raise ImapCheckError(f"STATUS answered {kind}: {data!r}")
        numbers = _status_numbers(data[0])
    finally:
        try:
            client.logout()
        except (imaplib.IMAP4.error, OSError):
            pass
    return numbers["MESSAGES"], numbers["UNSEEN"]
