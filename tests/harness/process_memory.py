"""The memory of a running Wine program read from outside, through
/proc/PID/maps and /proc/PID/mem: where a secret of the test's own still
lies in it. A Wine process is a Linux process, so this sees every copy the
program holds, its Windows heap and Wine's own memory alike."""

import os
import re

__all__ = ["session_processes", "find_in_memory"]

_MAP_LINE = re.compile(r"^([0-9a-f]+)-([0-9a-f]+) (\S{4}) \S+ \S+ \S+\s*(.*)$")
_CHUNK = 1 << 20


def session_processes(session_id, name):
    """The process ids of the session `session_id` (a process started with
    start_new_session=True leads its own) whose command line holds `name`."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as f:
                stat = f.read().decode("latin-1")
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                cmdline = f.read().decode("latin-1")
        except OSError:
            continue
        # The fields after the command's name, which may hold blanks.
        fields = stat[stat.rfind(")") + 2:].split()
        if int(fields[3]) == session_id and name in cmdline:
            found.append(int(entry))
    return found


def find_in_memory(pid, needles):
    """Every place of a readable mapping of `pid` where one of `needles`
    (bytes) lies, as (needle, address, mapping name)."""
    hits = []
    longest = max(len(n) for n in needles)
    with open(f"/proc/{pid}/maps") as maps, open(f"/proc/{pid}/mem", "rb", buffering=0) as mem:
        for line in maps:
            match = _MAP_LINE.match(line.strip())
            if not match:
                continue
            start, end, mode, name = int(match[1], 16), int(match[2], 16), match[3], match[4]
            if mode[0] != "r" or name in ("[vvar]", "[vsyscall]"):
                continue
            tail = b""
            at = start
            while at < end:
                size = min(_CHUNK, end - at)
                try:
                    mem.seek(at)
                    block = mem.read(size)
                except OSError:
                    break
                data = tail + block
                base = at - len(tail)
                for needle in needles:
                    for m in re.finditer(re.escape(needle), data):
                        hits.append((needle, base + m.start(), name))
                # A needle across two chunks is found with the next one.
                tail = data[-(longest - 1):] if longest > 1 else b""
                at += size
    # A hit in the overlap is found twice.
    return sorted(set(hits), key=lambda h: h[1])
