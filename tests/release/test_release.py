"""The release that tools/release writes into dist/, as a user gets it: the
checksums, the zip's contents, one version everywhere, and the installer run
silently inside Wine (install into a folder of the test's own, the
uninstaller in the system's list of programs, the development host loading
the installed plug-ins, the uninstaller taking away what was installed and
nothing of the user's)."""

import hashlib
import os
import re
import shutil
import struct
import subprocess
import tempfile
import time
import unittest
import zipfile

from devhost import WINE_RUN, DevHost, SOURCE, find_artifact, to_unix, to_windows, wine_run

VERSION = os.environ.get("VELMORA_VERSION", "")
DIST = os.environ.get("VELMORA_DIST") or os.path.join(SOURCE, "dist")
NAME = f"velmora-plugins-{VERSION}"
ZIP = os.path.join(DIST, f"{NAME}-win32.zip")
INSTALLER = os.path.join(DIST, f"{NAME}-setup.exe")
SUMS = os.path.join(DIST, "SHA256SUMS")
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\VelmoraPlugins"
UNINSTALLER = "velmora-plugins-uninstall.exe"
PLUGINS = {"pop3": "pop3.dll", "skyvane": "skyvane.dll"}
OBJDUMP = "i686-w64-mingw32-objdump"


def resource_section(path):
    """The bytes of a PE file's .rsrc section, as objdump shows them."""
    dump = subprocess.run([OBJDUMP, "-s", "-j", ".rsrc", path], capture_output=True, text=True, check=True)
    data = bytearray()
    for line in dump.stdout.splitlines():
        match = re.match(r"^ [0-9a-f]+ ((?:[0-9a-f]{2,8} ?){1,4})", line)
        if match:
            data += bytes.fromhex(match.group(1).replace(" ", ""))
    return bytes(data)


def version_info(path):
    """A PE file's VERSIONINFO: (the fixed file version "a.b.c.d",
    {string name: value}), read by walking the VS_VERSIONINFO block."""
    data = resource_section(path)
    key = "VS_VERSION_INFO\0".encode("utf-16-le")
    start = data.find(key) - 6
    if start < 0:
        raise AssertionError(f"{path} has no VERSIONINFO")
    strings, fixed = {}, None

    def node(offset):
        length, value_length, kind = struct.unpack_from("<HHH", data, offset)
        end_key = offset + 6
        while data[end_key:end_key + 2] != b"\0\0":
            end_key += 2
        name = data[offset + 6:end_key].decode("utf-16-le")
        value = (end_key + 2 + 3) & ~3
        return offset + length, name, value, value_length, kind

    def walk(offset, end, depth):
        nonlocal fixed
        while offset < end:
            after, name, value, value_length, kind = node(offset)
            if depth == 0:
                ms, ls = struct.unpack_from("<II", data, value + 8)
                fixed = f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"
                walk((value + value_length + 3) & ~3, after, 1)
            elif name in ("StringFileInfo",) or (depth == 2 and name != "Translation"):
                walk(value, after, depth + 1)
            elif depth == 3:
                strings[name] = data[value:after].decode("utf-16-le", "replace").split("\0")[0]
            offset = (after + 3) & ~3

    walk(start, start + struct.unpack_from("<H", data, start)[0], 0)
    return fixed, strings


def run_windows_program(args, cwd=None, timeout=120):
    """Runs a Windows program that loads user32 (an installer, the host) to
    its end: (exit code, its output). The output goes to a file, not a
    pipe: Wine's desktop process, which such a program may start, would
    inherit a pipe and hold the reader until it exits itself."""
    with tempfile.TemporaryFile() as output:
        code = subprocess.run([WINE_RUN, *args], cwd=cwd, timeout=timeout, stdin=subprocess.DEVNULL,
                              stdout=output, stderr=subprocess.STDOUT).returncode
        output.seek(0)
        return code, output.read().decode("utf-8", "replace")


def reg_query(key):
    """The values of a registry key in the prefix ({} when it is absent)."""
    result = wine_run(["reg", "query", key])
    if result.returncode != 0:
        return {}
    values = {}
    for line in result.stdout.decode("utf-8", "replace").splitlines():
        match = re.match(r"^\s+(.+?)\s+(REG_SZ|REG_DWORD|REG_EXPAND_SZ)\s+(.*)$", line)
        if match:
            values[match.group(1)] = match.group(3).strip()
    return values


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def wait_until(condition, timeout=30.0):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() >= deadline:
            return False
        time.sleep(0.2)
    return True


class Release(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not re.fullmatch(r"\d+\.\d+\.\d+", VERSION):
            raise AssertionError(f"VELMORA_VERSION is {VERSION!r}: run this through ctest")
        for path in (ZIP, INSTALLER, SUMS):
            if not os.path.isfile(path):
                raise AssertionError(f"{path} is missing: run tools/release first")
        cls.work = tempfile.mkdtemp(prefix="velmora-release-")
        os.chmod(cls.work, 0o755)
        with zipfile.ZipFile(ZIP) as z:
            z.extractall(cls.work)
        cls.unzipped = os.path.join(cls.work, NAME)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_the_checksums_name_both_files_and_match(self):
        with open(SUMS, encoding="ascii") as f:
            lines = f.read().splitlines()
        sums = {}
        for line in lines:
            match = re.fullmatch(r"([0-9a-f]{64})  (\S+)", line)
            self.assertIsNotNone(match, f"not a sha256sum line: {line!r}")
            sums[match.group(2)] = match.group(1)
        self.assertEqual(sums, {os.path.basename(ZIP): sha256(ZIP), os.path.basename(INSTALLER): sha256(INSTALLER)})
        # What the README tells the user to run.
        check = subprocess.run(["sha256sum", "-c", "SHA256SUMS"], cwd=DIST, capture_output=True, text=True)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)

    def test_the_zip_holds_the_plugins_and_the_texts(self):
        with zipfile.ZipFile(ZIP) as z:
            self.assertEqual(sorted(z.namelist()), sorted(f"{NAME}/{file}" for file in (
                "pop3.dll", "skyvane.dll", "README.txt", "LICENSE.txt", "CHANGELOG.txt")))
        for text, source in (("README.txt", "README.md"), ("LICENSE.txt", "LICENSE"),
                             ("CHANGELOG.txt", "CHANGELOG.md")):
            with self.subTest(text):
                with open(os.path.join(self.unzipped, text), "rb") as f:
                    data = f.read()
                with open(os.path.join(SOURCE, source), "rb") as f:
                    original = f.read()
                # Windows line ends, nothing else changed.
                self.assertNotIn(b"\n", data.replace(b"\r\n", b""))
                self.assertEqual(data.replace(b"\r\n", b"\n"), original)
        with open(os.path.join(self.unzipped, "CHANGELOG.txt"), encoding="utf-8") as f:
            self.assertIn(f"## {VERSION}", f.read())

    def test_one_version_in_the_dlls_the_installer_the_names_and_the_host(self):
        quad = VERSION + ".0"
        for file, product in (("pop3.dll", "POP-3 Plugin"), ("skyvane.dll", "Skyvane(TM) Plugin")):
            with self.subTest(file):
                fixed, strings = version_info(os.path.join(self.unzipped, file))
                self.assertEqual(fixed, quad)
                self.assertEqual((strings["FileVersion"], strings["ProductVersion"]), (VERSION, VERSION))
                self.assertEqual((strings["ProductName"], strings["CompanyName"], strings["OriginalFilename"]),
                                 (product, "Ondravex", file))
        fixed, strings = version_info(INSTALLER)
        self.assertEqual(fixed, quad)
        self.assertEqual((strings["FileVersion"], strings["ProductVersion"]), (VERSION, VERSION))
        self.assertEqual(sorted(os.path.basename(p) for p in (ZIP, INSTALLER)),
                         sorted([f"velmora-plugins-{VERSION}-setup.exe", f"velmora-plugins-{VERSION}-win32.zip"]))
        code, output = run_windows_program([find_artifact("velmora-devhost.exe"), "--version"])
        self.assertEqual((code, output.strip()), (0, f"velmora-devhost {VERSION}"))


class SilentInstall(unittest.TestCase):
    def setUp(self):
        self.forget_registration()
        self.work = tempfile.mkdtemp(prefix="velmora-install-")
        os.chmod(self.work, 0o755)
        self.addCleanup(shutil.rmtree, self.work, True)
        self.addCleanup(self.forget_registration)
        # A space and a folder that does not exist yet, as under Program Files.
        self.folder = os.path.join(self.work, "Velmora Files", "plugins")

    def forget_registration(self):
        wine_run(["reg", "delete", UNINSTALL_KEY, "/f"])

    def install(self, folder, plugins=None):
        """Runs the installer silently, the way an administrator types it:
        /D= last and unquoted even with spaces. Wine would quote an argument
        with spaces, so the command line goes through cmd as one text."""
        command = [os.path.basename(INSTALLER), "/S"]
        if plugins is not None:
            command.append("/PLUGINS=" + ",".join(plugins))
        command.append("/D=" + to_windows(folder))
        return run_windows_program(["cmd", "/c", " ".join(command)], cwd=DIST)[0]

    def uninstall_quietly(self):
        """Runs the registered QuietUninstallString; the uninstaller copies
        itself away and returns at once, so the end is awaited by its work."""
        command = reg_query(UNINSTALL_KEY)["QuietUninstallString"]
        exe, args = re.fullmatch(r'"([^"]+)"\s*(.*)', command).groups()
        code, output = run_windows_program([to_unix(exe), *args.split()])
        self.assertEqual(code, 0, output)
        self.assertTrue(wait_until(lambda: not reg_query(UNINSTALL_KEY)), "the uninstall key stayed")

    def assert_registered(self, folder, plugins):
        values = reg_query(UNINSTALL_KEY)
        windows_folder = to_windows(folder)
        self.assertEqual(values.get("DisplayVersion"), VERSION)
        self.assertEqual(values.get("Publisher"), "Ondravex")
        self.assertIn("Velmora plug-ins", values.get("DisplayName", ""))
        self.assertEqual(values.get("InstallLocation"), windows_folder)
        self.assertEqual(values.get("UninstallString"), f'"{windows_folder}\\{UNINSTALLER}"')
        self.assertEqual(values.get("QuietUninstallString"), f'"{windows_folder}\\{UNINSTALLER}" /S')
        size = int(values.get("EstimatedSize", "0"), 0)
        expected = sum(os.path.getsize(os.path.join(folder, PLUGINS[p])) for p in plugins) // 1024
        self.assertTrue(expected <= size <= expected + 2 * len(plugins), (size, expected))

    def test_the_chosen_plugins_are_installed_loaded_and_uninstalled(self):
        cases = [(["pop3"], "pop3"), (["skyvane"], "skyvane"), (["pop3", "skyvane"], "pop3,skyvane"),
                 (["pop3", "skyvane"], None)]   # no /PLUGINS=: both
        with zipfile.ZipFile(ZIP) as z:
            shipped = {file: z.read(f"{NAME}/{file}") for file in PLUGINS.values()}
        for plugins, option in cases:
            with self.subTest(option):
                folder = os.path.join(self.folder, option or "default")
                self.assertEqual(self.install(folder, option.split(",") if option else None), 0)
                files = sorted(PLUGINS[p] for p in plugins)
                self.assertEqual(sorted(os.listdir(folder)), sorted(files + [UNINSTALLER]))
                for file in files:
                    with open(os.path.join(folder, file), "rb") as f:
                        self.assertEqual(f.read(), shipped[file], f"{file} is not the one in the zip")
                self.assert_registered(folder, plugins)

                # The host loads the installed files and gets their identity.
                installed = [os.path.join(folder, file) for file in files]
                with DevHost(installed, script=[]) as host:
                    self.assertEqual(host.finish(), 0, host.describe())
                    loads = [r for r in host.records() if r.get("what") == "plugin_main"
                             and r.get("event") == "load" and "result" in r]
                    self.assertEqual(sorted(r["plugin"] for r in loads), files)
                    self.assertEqual({r["version"] for r in loads}, {"1.0"})

                # The user's settings file beside them is left as it is.
                settings = os.path.join(folder, "pop3.ini")
                with open(settings, "wb") as f:
                    f.write(b"[pop3]\r\nuse_alert=1\r\n")
                self.uninstall_quietly()
                self.assertTrue(wait_until(lambda: os.listdir(folder) == ["pop3.ini"]), os.listdir(folder))
                with open(settings, "rb") as f:
                    self.assertEqual(f.read(), b"[pop3]\r\nuse_alert=1\r\n")

    def test_uninstalling_an_untouched_folder_removes_the_folder(self):
        self.assertEqual(self.install(self.folder, ["skyvane"]), 0)
        self.uninstall_quietly()
        self.assertTrue(wait_until(lambda: not os.path.exists(self.folder)), "the installed folder stayed")
        # Only the folder the install created goes; its parent was the user's.
        self.assertTrue(os.path.isdir(os.path.dirname(self.folder)))

    def test_a_second_install_replaces_the_first_one(self):
        first = os.path.join(self.folder, "first")
        second = os.path.join(self.folder, "second")
        self.assertEqual(self.install(first), 0)
        with open(os.path.join(first, "skyvane.ini"), "wb") as f:
            f.write(b"[skyvane]\r\n")
        self.assertEqual(self.install(second, ["pop3"]), 0)
        self.assertEqual(os.listdir(first), ["skyvane.ini"])
        self.assertEqual(sorted(os.listdir(second)), sorted(["pop3.dll", UNINSTALLER]))
        self.assert_registered(second, ["pop3"])
        # A plug-in of the same name that the install did not put there stays.
        with open(os.path.join(second, "skyvane.dll"), "wb") as f:
            f.write(b"the user's own")
        self.uninstall_quietly()
        self.assertTrue(wait_until(lambda: sorted(os.listdir(second)) == ["skyvane.dll"]), os.listdir(second))

    def test_an_unknown_plugin_name_installs_nothing(self):
        for option in (["pop4"], ["pop3", "weather"], [""]):
            with self.subTest(option):
                self.assertEqual(self.install(self.folder, option), 2)
                self.assertFalse(os.path.exists(self.folder))
                self.assertEqual(reg_query(UNINSTALL_KEY), {})


if __name__ == "__main__":
    unittest.main()
