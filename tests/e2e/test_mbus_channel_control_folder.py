"""Channel_Enabled when ChannelControl.dat cannot be written (a folder of that name in
the Windows folder): the write returns the system's error, the channel goes off for this
run all the same, a level-0 trace line names the channel and the file, and a restart
finds the channel enabled.

The file is shared by every program of the prefix, so ctest runs this test alone; the
former file comes back afterwards, and a folder left by a killed run goes first."""
import re
import shutil
import unittest

from status_leaves_case import BOUND, CHANNEL, ENABLED, PROGID, STATUS, StatusLeavesCase, channel_control_file
from opcinteractive import OpcInteractive  # noqa: E402  (the case module puts the tools on the path)

UNCERTAIN = 0x40


def win32_hresult(error):
    return 0x80070000 | error if error else 0x80004005


class ChannelControlFolderTest(StatusLeavesCase):
    def setUp(self):
        super().setUp()
        control = channel_control_file()
        if control.is_dir():
            shutil.rmtree(control)
        self.former = self.scratch / "ChannelControl.dat.former"
        if control.exists():
            shutil.move(control, self.former)
        control.mkdir()

    def tearDown(self):
        try:
            super().tearDown()
        finally:
            control = channel_control_file()
            if control.is_dir():
                shutil.rmtree(control)
            if self.former.exists():
                shutil.move(self.former, control)

    def test_an_unwritable_switch_holds_for_the_run_only(self):
        with OpcInteractive(self.client_program, PROGID, BOUND) as session:
            self.assertEqual(session.send("addgroup g").call("AddGroup").hr, 0)
            added = session.send(f"additems g {STATUS} {ENABLED}:BOOL")
            self.assertEqual([item.hr for item in added.items], [0, 0], added)
            self.wait_for_value(session, STATUS, "1")

            written = session.send(f"write g {ENABLED} BOOL:0")
            lines = [line for line in self.trace().splitlines() if "enabled switch could not be written" in line]
            self.assertEqual(len(lines), 1, self.trace())
            self.assertIn(f"Channel {CHANNEL}:", lines[0])
            error = int(re.search(r"\(error (\d+)\)", lines[0]).group(1))
            self.assertNotEqual(error, 0, lines[0])
            self.assertEqual(written.items[0].hr, win32_hresult(error), written)

            self.wait_for_value(session, STATUS, "2")
            self.assertEqual(self.read(session, ENABLED)[0]["value"], "false")
            cached = session.send(f"read g cache {ENABLED}").items[0]
            self.assertEqual(int(cached["quality"], 16), UNCERTAIN, cached)
            self.assertTrue(channel_control_file().is_dir())

        # Nothing was remembered: the next start has the channel on.
        self.wait_for_server_end()
        with OpcInteractive(self.client_program, PROGID, BOUND) as session:
            self.assertEqual(session.send("addgroup g").call("AddGroup").hr, 0)
            session.send(f"additems g {STATUS} {ENABLED}:BOOL")
            self.wait_for_value(session, STATUS, "1")
            self.assertEqual(self.read(session, ENABLED)[0]["value"], "true")


if __name__ == "__main__":
    unittest.main()
