"""The trace port of MBus.exe: enabled by TraceEnable on TracePort, bound to the loopback
unless TraceBindAddress says otherwise, one client at a time with keep-alives, read by
tools/mbus_trace_client.py; a port held by another listener leaves the server running
with a trace line that names the port."""
import shutil
import socket
import subprocess
import sys
import time
import unittest
from pathlib import Path

TOOLS = Path(__file__).resolve().parents[2] / "tools"
sys.path.insert(0, str(TOOLS / "wine"))
sys.path.insert(0, str(TOOLS))
import mbusconfig  # noqa: E402
import winetest  # noqa: E402
from mbus_trace_client import RecordReader  # noqa: E402
from opcinteractive import OpcInteractive  # noqa: E402

BOUND = 60
SETTINGS_KEY = r"HKLM\SOFTWARE\Zantrel\Vexmor Server"
KEEP_ALIVE = 5.1


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def other_local_address():
    """A non-loopback IPv4 address of this machine, or None."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        try:
            probe.connect(("10.255.255.255", 1))
            address = probe.getsockname()[0]
        except OSError:
            return None
    return None if address.startswith("127.") or address == "0.0.0.0" else address


def connects(address, port):
    try:
        with socket.create_connection((address, port), timeout=2):
            return True
    except OSError:
        return False


class TracePortTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        winetest.copy_server_for_client(cls, "MBus.exe", "mbus trace port ")

    @classmethod
    def tearDownClass(cls):
        winetest.reg_delete_key(SETTINGS_KEY)
        cls.server.close(timeout=BOUND)

    def setUp(self):
        plant = self.scratch / "plant.csv"
        plant.write_text(mbusconfig.root_row())
        self.trace_folder = self.scratch / "trace"
        shutil.rmtree(self.trace_folder, ignore_errors=True)
        self.trace_folder.mkdir()
        winetest.reg_delete_key(SETTINGS_KEY)
        self.assertEqual(winetest.exit_code([self.program, "/RegServer"], timeout=BOUND), 0)
        winetest.reg_set(SETTINGS_KEY, "IdleTimeToShutdown", 0, "REG_DWORD")
        winetest.reg_set(SETTINGS_KEY, "ConfigurationFileName", winetest.unix_to_windows_path(plant))
        winetest.reg_set(SETTINGS_KEY, "TraceFilePath", winetest.unix_to_windows_path(self.trace_folder))
        winetest.reg_set(SETTINGS_KEY, "TraceFileLevel", 1, "REG_DWORD")
        winetest.reg_set(SETTINGS_KEY, "TraceEnable", 1, "REG_DWORD")

    def wait_for_server_end(self):
        winetest.wait_for(lambda: not winetest.processes_of(self.scratch), BOUND, interval=0.1, what="MBus.exe to end")

    def trace(self):
        return (self.trace_folder / "Vexmor.LOG").read_text(errors="replace")

    def session(self):
        session = OpcInteractive(self.client_program, "Zantrel.MBus", BOUND)
        self.assertEqual(session.send("addgroup g").call("AddGroup").hr, 0)
        return session

    def test_one_loopback_client_at_a_time_with_keep_alives(self):
        port = free_port()
        winetest.reg_set(SETTINGS_KEY, "TracePort", port, "REG_DWORD")
        with self.session():
            listening = f"Trace port: listening on 127.0.0.1 port {port}"
            winetest.wait_for(lambda: listening in self.trace(), 10, interval=0.1, what="the port to listen")
            with socket.create_connection(("127.0.0.1", port), timeout=2 * KEEP_ALIVE + 2) as client:
                # The first client closed the listener: a second one is refused.
                time.sleep(0.3)
                self.assertFalse(connects("127.0.0.1", port))
                reader = RecordReader()
                start = time.monotonic()
                records = []
                while not records:
                    records = reader.feed(client.recv(4096))
                self.assertEqual(records[0], b"", "a keep-alive is a record of length 0")
                self.assertLess(time.monotonic() - start, 2 * KEEP_ALIVE + 1)
            other = other_local_address()
            if other:
                self.assertFalse(connects(other, port), f"bound to the loopback, not {other}")
            # The port listens again after the client has gone.
            winetest.wait_for(lambda: connects("127.0.0.1", port), 20, interval=0.5, what="the port to listen again")
            started = time.monotonic()
        self.wait_for_server_end()
        self.assertLess(time.monotonic() - started, 30)

    def test_any_address_when_set(self):
        other = other_local_address()
        if not other:
            self.skipTest("this machine has no non-loopback IPv4 address")
        port = free_port()
        winetest.reg_set(SETTINGS_KEY, "TracePort", port, "REG_DWORD")
        winetest.reg_set(SETTINGS_KEY, "TraceBindAddress", "0.0.0.0")
        with self.session():
            winetest.wait_for(lambda: connects(other, port), 20, interval=0.5, what="a connect through " + other)
        self.wait_for_server_end()

    def test_a_port_held_by_another_listener_leaves_the_server_running(self):
        with socket.socket() as holder:
            holder.bind(("127.0.0.1", 0))
            holder.listen(1)
            port = holder.getsockname()[1]
            winetest.reg_set(SETTINGS_KEY, "TracePort", port, "REG_DWORD")
            status = winetest.run([self.client_program, "Zantrel.MBus", "status"], timeout=BOUND)
            self.assertIn("ServerState: RUNNING (1)", status.stdout, status.stdout + status.stderr)
            self.wait_for_server_end()
        self.assertIn(f"Trace port: cannot listen on 127.0.0.1 port {port}", self.trace())


if __name__ == "__main__":
    unittest.main()
