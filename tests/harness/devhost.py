"""Runs the development host (velmora-devhost.exe) inside Wine and reads its
transcript while it runs.

    with DevHost(["pop3.dll"], script=["prefs-show POP-3", "wait 500"]) as host:
        host.wait_for(r'"what":"listAddEntry"')
        host.finish()                       # the script ends, the host exits
        print(host.contact_list())

The build comes from VELMORA_BUILD (default build/win32 of the source tree);
programs run through tools/wine-run in the project's Wine session. Paths
handed to Windows programs are Z:\\ paths (Wine maps Z: to the Unix root).
"""

import atexit
import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time

__all__ = [
    "SOURCE", "build_dir", "find_artifact", "to_windows", "to_unix", "wine_run",
    "wine_reg_add", "Transcript", "Recorder", "DevHost", "DevHostError",
]

from peers import interrupt_on_sigterm

SOURCE = os.environ.get("VELMORA_SOURCE") or os.path.dirname(
    os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WINE_RUN = os.path.join(SOURCE, "tools", "wine-run")


class DevHostError(RuntimeError):
    pass


_created = set()    # hosts and recorders whose folder exists


def _clean_up_at_exit():
    for thing in list(_created):
        thing.cleanup()


atexit.register(_clean_up_at_exit)
interrupt_on_sigterm()


def build_dir():
    return os.path.abspath(os.environ.get("VELMORA_BUILD") or os.path.join(SOURCE, "build", "win32"))


def find_artifact(name):
    """The built file `name` (pop3.dll, recorder.exe, ...) in the build folder."""
    root = build_dir()
    for sub in ("", "bin", "devhost", "pop3", "skyvane", "tests/harness"):
        path = os.path.join(root, sub, name)
        if os.path.isfile(path):
            return path
    for folder, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if d != "CMakeFiles" and d != "googletest"]
        if name in files:
            return os.path.join(folder, name)
    raise FileNotFoundError(f"{name} is not built in {root} (cmake --build --preset win32)")


def wine_prefix():
    return os.environ.get("VELMORA_WINEPREFIX") or os.path.join(SOURCE, "build", "wineprefix")


def to_windows(path):
    """A Unix path as Wine's Z: drive sees it."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def to_unix(path):
    """A Windows path inside the prefix (Z: or C:) as a Unix path."""
    match = re.match(r"^([A-Za-z]):[\\/]?(.*)$", path)
    if not match:
        return path.replace("\\", "/")
    drive, rest = match.group(1).lower(), match.group(2).replace("\\", "/")
    if drive == "z":
        return "/" + rest
    return os.path.join(wine_prefix(), "drive_" + drive, rest)


def wine_run(args, timeout=60, env=None, **kwargs):
    """Runs a Windows program (its Unix path first) to its end. Its output
    goes through files, not pipes: a Wine background process (explorer,
    services) that this program happens to start inherits its handles and
    would hold a pipe open long after the program has ended."""
    merged = dict(os.environ, **(env or {}))
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        result = subprocess.run([WINE_RUN, *args], timeout=timeout, env=merged,
                                stdin=subprocess.DEVNULL, stdout=out, stderr=err, **kwargs)
        out.seek(0)
        err.seek(0)
        result.stdout, result.stderr = out.read(), err.read()
    return result


def wine_reg_add(key, value, data, kind="REG_SZ"):
    """Sets a value in the shared prefix's registry (value None: the key's default)."""
    args = ["reg", "add", key] + (["/ve"] if value is None else ["/v", value])
    result = wine_run(args + ["/t", kind, "/d", data, "/f"])
    if result.returncode != 0:
        raise DevHostError(f"wine reg add {key} failed: {result.stderr.decode(errors='replace')}")


class Transcript:
    """The host's transcript file: one JSON object per line, read as it grows."""

    def __init__(self, path):
        self.path = path
        self._records = []
        self._offset = 0
        self._partial = b""

    def records(self):
        """Every complete line so far, parsed (a line being written is left
        for the next call)."""
        try:
            with open(self.path, "rb") as f:
                f.seek(self._offset)
                data = f.read()
        except FileNotFoundError:
            return self._records
        self._offset += len(data)
        data = self._partial + data
        lines = data.split(b"\n")
        self._partial = lines.pop()
        for line in lines:
            line = line.strip()
            if not line:
                continue
            text = line.decode("utf-8", "replace")
            try:
                record = json.loads(text)
            except json.JSONDecodeError:
                record = {"what": "unparsed", "line": text}
            record["_line"] = text
            self._records.append(record)
        return self._records

    def tail(self, n=15):
        return "\n".join(r["_line"] for r in self.records()[-n:])


def _matcher(pattern):
    if callable(pattern):
        return pattern
    regex = re.compile(pattern)
    return lambda record: regex.search(record["_line"]) is not None


class Recorder:
    """recorder.exe, standing in for the e-mail program or the browser. Each
    start appends one JSON line (commandLine, argv, cwd, pid) to the file
    named by VELMORA_RECORDER_OUT, which a DevHost given this recorder sets."""

    def __init__(self, folder=None):
        self.exe = find_artifact("recorder.exe")
        self._own_folder = folder is None
        self.folder = folder or tempfile.mkdtemp(prefix="velmora-recorder-")
        _created.add(self)
        self.out = os.path.join(self.folder, "launches.jsonl")

    @property
    def exe_windows(self):
        return to_windows(self.exe)

    def env(self):
        return {"VELMORA_RECORDER_OUT": to_windows(self.out)}

    def command(self, *args):
        """A Windows command line that starts the recorder with `args`."""
        return " ".join([f'"{self.exe_windows}"', *args])

    def launches(self):
        try:
            with open(self.out, encoding="utf-8") as f:
                return [json.loads(line) for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def wait_for_launches(self, n, timeout=10.0):
        deadline = time.monotonic() + timeout
        while True:
            launches = self.launches()
            if len(launches) >= n:
                return launches
            if time.monotonic() >= deadline:
                raise TimeoutError(f"{len(launches)} of {n} launches of the recorder came")
            time.sleep(0.05)

    def set_as_browser(self):
        """Makes the prefix's http and https handler start the recorder.
        The prefix is shared by all tests: every test that uses this sets the
        same command, and each sees only its own launches through its
        VELMORA_RECORDER_OUT."""
        for scheme in ("http", "https"):
            wine_reg_add(f"HKCR\\{scheme}\\shell\\open\\command", None, self.command('"%1"'))

    def cleanup(self):
        if self._own_folder:
            shutil.rmtree(self.folder, ignore_errors=True)
        _created.discard(self)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.cleanup()
        return False


class DevHost:
    """One run of velmora-devhost.exe.

    plugins:      DLL file names from the build (or paths)
    settings_dir: the settings folder (a fresh temporary one by default)
    script:       None, a list of script lines, or "-" to feed lines with send()
    proxy:        a proxy URL for --proxy (socks4://, socks5://user:pass@, http://)
    seconds:      --seconds N
    recorder:     a Recorder whose output variable the host (and so every
                  program it starts) gets
    args:         further command-line arguments
    """

    def __init__(self, plugins=("pop3.dll", "skyvane.dll"), settings_dir=None, script=None,
                 proxy=None, seconds=None, test_mode=True, no_window=True, recorder=None,
                 args=(), env=None, keep_files=False):
        self.exe = find_artifact("velmora-devhost.exe")
        self.plugins = [p if os.path.sep in p else find_artifact(p) for p in plugins]
        self.work = tempfile.mkdtemp(prefix="velmora-devhost-")
        os.chmod(self.work, 0o755)
        _created.add(self)
        self._own_settings = settings_dir is None
        self.settings_dir = settings_dir or os.path.join(self.work, "settings")
        os.makedirs(self.settings_dir, exist_ok=True)
        self.transcript = Transcript(os.path.join(self.work, "transcript.jsonl"))
        self.output_path = os.path.join(self.work, "output.log")
        self.script = script
        self.proxy = proxy
        self.seconds = seconds
        self.test_mode = test_mode
        self.no_window = no_window
        self.recorder = recorder
        self.extra_args = list(args)
        self.env = dict(env or {})
        self.keep_files = keep_files
        self.process = None
        self._cursor = 0
        self._fed_lines = 0
        self._output = None

    # Paths.
    def settings_file(self, name):
        return os.path.join(self.settings_dir, name)

    def command_line(self):
        args = [self.exe]
        for plugin in self.plugins:
            args += ["--plugin", to_windows(plugin)]
        args += ["--settings-dir", to_windows(self.settings_dir),
                 "--transcript", to_windows(self.transcript.path)]
        if self.script == "-":
            args += ["--script", "-"]
        elif self.script is not None:
            script_path = os.path.join(self.work, "script.txt")
            with open(script_path, "w", encoding="utf-8") as f:
                f.write("\n".join(self.script) + "\n")
            args += ["--script", to_windows(script_path)]
        if self.proxy:
            args += ["--proxy", self.proxy]
        if self.seconds is not None:
            args += ["--seconds", str(self.seconds)]
        if self.test_mode:
            args.append("--test-mode")
        if self.no_window:
            args.append("--no-window")
        return args + self.extra_args

    # Running.
    def start(self):
        if self.process is not None:
            return self
        env = dict(os.environ, **self.env)
        if self.recorder is not None:
            env.update(self.recorder.env())
        self._output = open(self.output_path, "wb")
        self.process = subprocess.Popen(
            [WINE_RUN, *self.command_line()], env=env,
            stdin=subprocess.PIPE if self.script == "-" else subprocess.DEVNULL,
            stdout=self._output, stderr=subprocess.STDOUT, start_new_session=True)
        return self

    def send(self, line):
        """Feeds one script line to a host started with script="-"."""
        if self.script != "-":
            raise DevHostError('send() needs script="-"')
        self.process.stdin.write(line.encode("utf-8") + b"\n")
        self.process.stdin.flush()
        self._fed_lines += 1

    def run(self, line, timeout=20.0):
        """Feeds one script line and returns once the host has carried it out
        (it has begun a "wait 1" sent after it); wait_for's place stays."""
        self.send(line)
        self.send("wait 1")
        number = self._fed_lines
        deadline = time.monotonic() + timeout
        while not any(r.get("what") in ("script", "scriptError") and r.get("lineNumber") == number
                      for r in self.records()):
            if self.process.poll() is not None or time.monotonic() >= deadline:
                raise DevHostError(f"the host did not carry out {line!r}\n{self.describe()}")
            time.sleep(0.02)

    def running(self):
        return self.process is not None and self.process.poll() is None

    def wait(self, timeout=30.0):
        """Waits for the host to exit on its own; returns its exit code."""
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise DevHostError(f"the host did not exit within {timeout} s\n{self.describe()}")

    def finish(self, timeout=30.0):
        """Ends the script (closes the line feed of script="-") and waits for
        the host to send its last events and exit; returns the exit code."""
        if self.script == "-" and self.process.stdin and not self.process.stdin.closed:
            self.process.stdin.close()
        return self.wait(timeout)

    def kill(self):
        if self.process is None:
            return
        if self.process.poll() is None:
            try:
                os.killpg(self.process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            pass
        if self.process.stdin:
            try:
                self.process.stdin.close()
            except OSError:
                pass

    def cleanup(self):
        self.kill()
        if self._output:
            self._output.close()
            self._output = None
        if not self.keep_files:
            shutil.rmtree(self.work, ignore_errors=True)
        _created.discard(self)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.cleanup()
        return False

    # Reading the transcript.
    def records(self):
        return self.transcript.records()

    def wait_for(self, pattern, timeout=10.0, anywhere=False):
        """The first record after the previous wait_for match that matches
        `pattern` (a regular expression searched in the JSON line, or a
        function of the parsed record). With anywhere=True the whole
        transcript is searched and the place is left alone, for things that
        come in no fixed order."""
        match = _matcher(pattern)
        deadline = time.monotonic() + timeout
        while True:
            # Looked at before reading, so that the last read follows the exit.
            exited = self.process is not None and self.process.poll() is not None
            records = self.records()
            for index in range(0 if anywhere else self._cursor, len(records)):
                if match(records[index]):
                    if not anywhere:
                        self._cursor = index + 1
                    return records[index]
            if exited or time.monotonic() >= deadline:
                reason = "the host exited" if exited else f"{timeout} s passed"
                raise TimeoutError(f"no transcript line matched {pattern!r}: {reason}\n{self.describe()}")
            time.sleep(0.02)

    def calls(self, what):
        return [r for r in self.records() if r.get("what") == what]

    def message_boxes(self):
        return self.calls("messageBox")

    def contact_list(self):
        """The whole contact-list model the host wrote as its last line (None
        while it has not exited)."""
        lists = self.calls("contactList")
        return lists[-1] if lists else None

    def output(self):
        try:
            with open(self.output_path, "rb") as f:
                return f.read().decode("utf-8", "replace")
        except FileNotFoundError:
            return ""

    def describe(self):
        """What a failure message should show: exit code, output, transcript tail."""
        code = None if self.process is None else self.process.poll()
        return (f"exit code: {code}\n--- host output\n{self.output().strip()}\n"
                f"--- transcript (last lines)\n{self.transcript.tail()}")
