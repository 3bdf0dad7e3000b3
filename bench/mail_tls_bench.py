#!/usr/bin/env python3
"""One mail check over TLS: pop3.dll in the development host against
Dovecot speaking TLS from the first byte, beside a bare TLS client (Python's
ssl) doing greeting, USER, PASS, STAT and QUIT reply by reply on the same
Dovecot, the two taking turns with the order rotated from round to round.

  python3 bench/mail_tls_bench.py [--check-rounds 10]

The method is the plain one-check benchmark's (mail_bench.py): each client
goes through a relay of its own in front of the same Dovecot, which notes
the times on the wire. The relay cannot read an encrypted QUIT, so a check
is timed from connect to close; Dovecot closes right after its QUIT reply
for both clients alike. Both check the server's certificate: the plug-in
against the Wine prefix's trusted roots, where the run's test CA is put
for the run, and the bare client against that CA, each for the name
127.0.0.1. Target: the plug-in's median within 1.25 times the bare
client's.

The first check of each client is a warm-up left out of the medians and
shown on its own: the plug-in's first certificate check loads Wine's root
store (several hundred milliseconds, once per process); Python's first
handshake loads its CA file.
"""

import argparse
import os
import ssl
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "harness"))

from benchlib import machine_lines, median, print_table, print_verdicts, rerun_line, spread  # noqa: E402
from mail_bench import one_check_rounds  # noqa: E402
from tls_certificates import TestCa, WinePrefixTrust  # noqa: E402

TLS_CHECK_TARGET = 1.25
SERVER_NAME = "127.0.0.1"  # the relays' address, the name both clients check


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--check-rounds", type=int, default=10, help="rounds of the single check (default 10)")
    args = parser.parse_args(argv)

    print("\n".join(machine_lines()))
    ca = TestCa()
    trust = WinePrefixTrust(ca)
    trust.add()
    try:
        context = ssl.create_default_context(cafile=ca.cert_path)
        context.minimum_version = ssl.TLSVersion.TLSv1_2
        warm_ups = {}
        bare, plugin = one_check_rounds(args.check_rounds, tls=(ca.issue(SERVER_NAME), context), warm_ups=warm_ups)
    finally:
        trust.remove()
        ca.cleanup()

    ratios = [p / b for b, p in zip(bare, plugin)]
    ratio = median(plugin) / median(bare)
    print_table(f"One check over TLS on the wire, connect to close (ms), {args.check_rounds} rounds, order rotated",
                ["client", "checks", "median", "spread", "ratio of medians", "ratio per round", "warm-up check"],
                [["bare TLS client (Python's ssl), reply by reply", len(bare), f"{median(bare) * 1000:.2f}",
                  spread(bare, 1000), "1.00", "", f"{warm_ups['bare'] * 1000:.2f}"],
                 ["pop3.dll over TLS, check now", len(plugin), f"{median(plugin) * 1000:.2f}", spread(plugin, 1000),
                  f"{ratio:.2f}", spread(ratios), f"{warm_ups['plugin'] * 1000:.2f}"]])
    print_verdicts([("one mail check over TLS", f"median within {TLS_CHECK_TARGET:.2f} x the bare TLS client",
                     f"{ratio:.2f} x ({median(plugin) * 1000:.2f} ms against {median(bare) * 1000:.2f} ms; "
                     f"rounds {spread(ratios)}; warm-ups, not counted: {warm_ups['plugin'] * 1000:.0f} ms "
                     f"against {warm_ups['bare'] * 1000:.0f} ms)", ratio <= TLS_CHECK_TARGET)])
    print("\n" + rerun_line(__file__, sys.argv[1:] if argv is None else argv))
    return 0


if __name__ == "__main__":
    sys.exit(main())
