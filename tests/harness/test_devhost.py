"""The development host runner: a script fed while the host runs, the
transcript read as it grows, the exit code of a failed script, and no
process left behind when a test ends with the host still running."""

import unittest

from devhost import DevHost
from peers import live_processes_of_group


def plugin_event(name):
    return lambda r: r.get("what") == "plugin_main" and r.get("event") == name


class DevHostRunnerTest(unittest.TestCase):
    def test_lines_fed_while_running_and_the_last_line(self):
        with DevHost(["pop3.dll"], script="-") as host:
            host.wait_for(plugin_event("load"))
            host.send("event start")
            host.wait_for(plugin_event("start"))
            host.run("event stop")    # returns once the host has done it
            self.assertTrue(any(plugin_event("stop")(r) for r in host.records()))
            host.wait_for(plugin_event("load"), anywhere=True)
            self.assertEqual(host.finish(), 0, host.describe())
            self.assertTrue(host.calls("plugin_main"))
            self.assertIsNotNone(host.contact_list(), host.describe())
            self.assertEqual(host.records()[-1]["what"], "contactList")

    def test_failed_script_gives_its_exit_code(self):
        with DevHost(["pop3.dll"], script=["wait-for no-line-will-ever-match 300"]) as host:
            self.assertEqual(host.wait(), 3, host.describe())
            host.wait_for(r'"what":"scriptError"')

    def test_host_still_running_is_killed_at_the_end_of_the_test(self):
        with DevHost(["pop3.dll"], script="-") as host:
            host.wait_for(plugin_event("load"))
            pgid = host.process.pid
        self.assertEqual(live_processes_of_group(pgid), [])


if __name__ == "__main__":
    unittest.main()
