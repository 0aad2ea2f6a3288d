"""The test base of the end-to-end tests of a channel's status leaves: a copy of MBus.exe
registered for the tests of a class, configured with one TCP channel whose peer is a
loopback listener, and ChannelControl.dat in the prefix's Windows folder."""
import re
import socket
import sys
import threading
import time
import unittest
from pathlib import Path

TOOLS = Path(__file__).resolve().parents[2] / "tools"
sys.path.insert(0, str(TOOLS / "wine"))
import mbusconfig  # noqa: E402
import winetest  # noqa: E402

BOUND = 60
SETTINGS_KEY = r"HKLM\SOFTWARE\Zantrel\Vexmor Server"
PROGID = "Zantrel.MBus"
CHANNEL = "StatusE2E"
STATUS, ONLINE, ENABLED = f"{CHANNEL}.Channel_Status", f"{CHANNEL}.Channel_OnLine", f"{CHANNEL}.Channel_Enabled"
GOOD = 0xC0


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


class StatusLeavesCase(unittest.TestCase):
    """Each test starts with the channel's section gone from ChannelControl.dat and a
    fresh peer; the server ends with its last client. Its trace file (level 0) is
    `trace()`."""

    @classmethod
    def setUpClass(cls):
        winetest.copy_server_for_client(cls, "MBus.exe", "mbus status leaves ")
        cls.trace_folder = cls.scratch / "trace"
        cls.trace_folder.mkdir()

    @classmethod
    def tearDownClass(cls):
        winetest.reg_delete_key(SETTINGS_KEY)
        forget_channel_section()
        cls.server.close(timeout=BOUND)

    def setUp(self):
        forget_channel_section()
        self.peer = Peer()
        plant = self.scratch / "plant.csv"
        plant.write_text(
            mbusconfig.root_row() +
            f"[CHANNEL],{CHANNEL},,,,,,,,,,,,,,,,,,0,127.0.0.1,{self.peer.port},,,,,,,,,,,,,,\n"
            f"[DEVICE],{CHANNEL},,Meter1,,,,,,,,,,,,,,,,1,,,,,,\n")
        winetest.reg_delete_key(SETTINGS_KEY)
        self.assertEqual(winetest.exit_code([self.program, "/RegServer"], timeout=BOUND), 0)
        for name, value, kind in (("IdleTimeToShutdown", 0, "REG_DWORD"), ("TraceFileLevel", 0, "REG_DWORD"),
                                  ("TraceFilePath", winetest.unix_to_windows_path(self.trace_folder), "REG_SZ"),
                                  ("ConfigurationFileName", winetest.unix_to_windows_path(plant), "REG_SZ")):
            winetest.reg_set(SETTINGS_KEY, name, value, kind)

    def tearDown(self):
        self.peer.stop()
        self.wait_for_server_end()

    def wait_for_server_end(self):
        winetest.wait_for(lambda: not winetest.processes_of(self.scratch), BOUND, interval=0.1, what="MBus.exe to end")

    def trace(self):
        path = self.trace_folder / "Vexmor.LOG"
        return path.read_text(errors="replace") if path.exists() else ""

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
