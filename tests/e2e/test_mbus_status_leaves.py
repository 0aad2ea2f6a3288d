"""The status and statistics leaves of MBus.exe through a real OPC client: the link
state of a TCP channel whose peer is a loopback listener, the read-only leaves refusing
writes, and Channel_Enabled switching the link off and on, remembered in
ChannelControl.dat."""
import os
import re
import shutil
import signal
import socket
import sys
import tempfile
import threading
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools" / "wine"))
import winetest  # noqa: E402
from opcinteractive import OpcInteractive  # noqa: E402

BOUND = 60
SETTINGS_KEY = r"HKLM\SOFTWARE\Zantrel\Vexmor Server"
CHANNEL = "StatusE2E"
GOOD = 0xC0
OPC_E_BADRIGHTS = 0xC0040006
NEVER = "1601-01-01T00:00:00.000Z"


class Peer:
    """A loopback listener that accepts the channel's connections and notes closes."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(4)
        self.port = self.listener.getsockname()[1]
        self.accepted = 0
        self.closed = 0
        self.running = True
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while self.running:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            self.accepted += 1
            threading.Thread(target=self._watch, args=(connection,), daemon=True).start()

    def _watch(self, connection):
        with connection:
            while True:
                try:
                    if not connection.recv(4096):
                        break
                except OSError:
                    break
        self.closed += 1

    def stop(self):
        self.running = False
        self.listener.close()


def channel_control_file():
    return winetest.prefix_path() / "drive_c" / "windows" / "ChannelControl.dat"


def channel_section_enabled():
    """The "Enabled" text of the channel's section, or None."""
    path = channel_control_file()
    if not path.is_file():
        return None
    text = path.read_text(errors="replace")
    match = re.search(r"\[" + CHANNEL + r"\][^\[]*?Enabled=(\d)", text, re.IGNORECASE)
    return match.group(1) if match else None


def forget_channel_section():
    path = channel_control_file()
    if path.is_file():
        text = path.read_text(errors="replace")
        path.write_text(re.sub(r"\[" + CHANNEL + r"\][^\[]*", "", text, flags=re.IGNORECASE))


class StatusLeavesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = Path(tempfile.mkdtemp(prefix="mbus status leaves "))
        shutil.copy2(winetest.build_program("MBus.exe"), cls.scratch / "MBus.exe")
        cls.program = winetest.unix_to_windows_path(cls.scratch / "MBus.exe")
        cls.client_program = winetest.build_program("OpcClient.exe")
        winetest.register_proxy_dll()

    @classmethod
    def tearDownClass(cls):
        winetest.exit_code([cls.program, "/UnregServer"], timeout=BOUND)
        for pid in winetest.processes_of(cls.scratch):
            os.kill(pid, signal.SIGKILL)
        winetest.reg_delete_key(SETTINGS_KEY)
        forget_channel_section()
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def setUp(self):
        forget_channel_section()
        self.peer = Peer()
        plant = self.scratch / "plant.csv"
        plant.write_text(
            "[ROOT]" + "," * 18 + "\n"
            f"[CHANNEL],{CHANNEL},,,,,,,,,,,,,,,,,,0,127.0.0.1,{self.peer.port},,,,,,,,,,,,,,\n"
            f"[DEVICE],{CHANNEL},,Meter1,,,,,,,,,,,,,,,,1,,,,,,\n")
        winetest.reg_delete_key(SETTINGS_KEY)
        self.assertEqual(winetest.exit_code([self.program, "/RegServer"], timeout=BOUND), 0)
        winetest.reg_set(SETTINGS_KEY, "IdleTimeToShutdown", 0, "REG_DWORD")
        winetest.reg_set(SETTINGS_KEY, "ConfigurationFileName", winetest.unix_to_windows_path(plant))

    def tearDown(self):
        self.peer.stop()
        winetest.wait_for(lambda: not winetest.processes_of(self.scratch), BOUND, interval=0.1, what="MBus.exe to end")

    def read(self, session, *items):
        answer = session.send("read g device " + " ".join(items))
        self.assertEqual(answer.call("Read").hr, 0, answer)
        return answer.items

    def wait_for_value(self, session, item, value):
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            read = self.read(session, item)[0]
            if read["value"] == value:
                return read
            time.sleep(0.05)
        self.fail(f"{item} never read {value}")

    def test_link_state_rights_and_the_enabled_switch(self):
        status, online, enabled = (f"{CHANNEL}.Channel_Status", f"{CHANNEL}.Channel_OnLine",
                                   f"{CHANNEL}.Channel_Enabled")
        device_online, sent = f"{CHANNEL}.Meter1.Statistics_OnLine", f"{CHANNEL}.Meter1.Statistics_SentPackets"
        with OpcInteractive(self.client_program, "Zantrel.MBus", BOUND) as session:
            self.assertEqual(session.send("addgroup g").call("AddGroup").hr, 0)
            added = session.send(f"additems g {status} {online}:BOOL {enabled}:BOOL {device_online}:BOOL {sent}")
            self.assertEqual([item.hr for item in added.items], [0] * 5, added)

            self.wait_for_value(session, status, "1")
            values = self.read(session, status, online, enabled, device_online, sent)
            self.assertEqual([(int(v["quality"], 16), v["value"]) for v in values],
                             [(GOOD, "1"), (GOOD, "true"), (GOOD, "true"), (GOOD, "false"), (GOOD, "0")], values)
            # A device that has never answered: its online leaf carries no time.
            self.assertEqual(values[3]["time"], NEVER, values[3])

            for item, value in ((status, "I4:3"), (online, "BOOL:0"), (device_online, "BOOL:0")):
                written = session.send(f"write g {item} {value}")
                self.assertEqual(written.items[0].hr, OPC_E_BADRIGHTS, written)

            written = session.send(f"write g {enabled} BOOL:0")
            self.assertEqual(written.items[0].hr, 0, written)
            self.wait_for_value(session, status, "2")
            self.assertEqual(self.read(session, enabled)[0]["value"], "false")
            winetest.wait_for(lambda: self.peer.closed >= 1, 5, what="the peer to see the close")
            self.assertEqual(channel_section_enabled(), "0")

        # The switch outlives the server: a new start leaves the channel disabled.
        winetest.wait_for(lambda: not winetest.processes_of(self.scratch), BOUND, interval=0.1, what="MBus.exe to end")
        accepted = self.peer.accepted
        with OpcInteractive(self.client_program, "Zantrel.MBus", BOUND) as session:
            self.assertEqual(session.send("addgroup g").call("AddGroup").hr, 0)
            session.send(f"additems g {status} {enabled}:BOOL")
            values = self.read(session, status, enabled)
            self.assertEqual([v["value"] for v in values], ["2", "false"], values)
            # The connection thread opens a link once before it looks at the flag, and
            # closes it in its first pass.
            winetest.wait_for(lambda: self.peer.closed == self.peer.accepted, 5, what="the first pass's close")
            accepted = self.peer.accepted

            written = session.send(f"write g {enabled} BOOL:1")
            self.assertEqual(written.items[0].hr, 0, written)
            self.wait_for_value(session, status, "1")
            self.assertEqual(channel_section_enabled(), "1")
            self.assertGreater(self.peer.accepted, accepted)


if __name__ == "__main__":
    unittest.main()
