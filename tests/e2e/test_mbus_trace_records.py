"""The trace port's records of real polls: MBus.exe reads a meter of the simulator, and
the records tools/mbus_trace_client.py reassembles carry the channel and device names,
the direction and the frames of the simulator's log byte for byte, stamped within their
poll; the records of a poll made before the client connected come first."""
import datetime
import json
import re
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
from mbus_simulator import read_log  # noqa: E402
from mbus_trace_client import RecordReader, parse_record  # noqa: E402
from opcinteractive import OpcInteractive  # noqa: E402

BOUND = 60
SETTINGS_KEY = r"HKLM\SOFTWARE\Zantrel\Vexmor Server"
PROGID = "Zantrel.MBus"
GOOD = 0xC0
STAMP = re.compile(r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}")
DIRECTION = {"rx": ">", "tx": "<"}  # the meter received what the server sent


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def joined(pieces):
    """[(direction, bytes)] with consecutive pieces of one direction joined: the server
    traces an answer as the pieces its reads returned."""
    out = []
    for direction, data in pieces:
        if out and out[-1][0] == direction:
            out[-1] = (direction, out[-1][1] + data)
        else:
            out.append((direction, data))
    return out


class MBusTraceRecordsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = winetest.ServerCopy("MBus.exe", "mbus trace records ")
        cls.scratch = cls.server.folder
        cls.log = cls.scratch / "simulator.log"
        cls.simulator = subprocess.Popen(
            [sys.executable, str(TOOLS / "mbus_simulator.py"), "--tcp", "0", "--log", str(cls.log),
             "--slave", "tcp:1:good/abb_f95.hex"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        ready = json.loads(cls.simulator.stdout.readline())
        plant = cls.scratch / "plant.csv"
        plant.write_text(mbusconfig.root_row() + mbusconfig.tcp_channel_row("Tcp1", ready["tcp"])
                         + mbusconfig.device_row("Tcp1", "Meter1", 1)
                         + mbusconfig.tag_row("Tcp1", "Meter1", "Volume", 2, 5))
        cls.program = cls.server.program
        cls.client_program = winetest.build_program("OpcClient.exe")
        winetest.register_proxy_dll()
        winetest.reg_delete_key(SETTINGS_KEY)
        if winetest.exit_code([cls.program, "/RegServer"], timeout=180) != 0:
            raise AssertionError("/RegServer failed")
        cls.port = free_port()
        cls.trace_folder = cls.scratch / "trace"
        cls.trace_folder.mkdir()
        for name, value, kind in (("IdleTimeToShutdown", 0, "REG_DWORD"), ("TraceEnable", 1, "REG_DWORD"),
                                  ("TracePort", cls.port, "REG_DWORD"), ("TraceFileLevel", 1, "REG_DWORD"),
                                  ("TraceFilePath", winetest.unix_to_windows_path(cls.trace_folder), "REG_SZ"),
                                  ("ConfigurationFileName", winetest.unix_to_windows_path(plant), "REG_SZ")):
            winetest.reg_set(SETTINGS_KEY, name, value, kind)

    @classmethod
    def tearDownClass(cls):
        winetest.reg_delete_key(SETTINGS_KEY)
        cls.simulator.kill()
        cls.simulator.wait()
        cls.simulator.stdout.close()
        cls.server.close(timeout=BOUND)

    def trace(self):
        path = self.trace_folder / "Vexmor.LOG"
        return path.read_text(errors="replace") if path.exists() else ""

    def frames(self):
        return [(d, data) for _, _, d, data in read_log(self.log) if d in DIRECTION] if self.log.exists() else []

    def poll(self, session):
        """(local time before, log frames of the poll, local time after)."""
        mark = len(self.frames())
        started = datetime.datetime.now()
        answer = session.send("read g device Tcp1.Meter1.Volume")
        ended = datetime.datetime.now()
        self.assertEqual(int(answer.items[0]["quality"], 16), GOOD, answer)
        return started, self.frames()[mark:], ended

    def test_a_polls_records_match_the_simulator_log(self):
        with OpcInteractive.connected(self.client_program, PROGID, BOUND) as session:
            self.assertEqual(session.send("addgroup g active=0").call("AddGroup").hr, 0)
            self.assertEqual(session.send("additems g Tcp1.Meter1.Volume").items[0].hr, 0)
            polls = [self.poll(session)]  # held: nobody is connected yet
            listening = f"Trace port: listening on 127.0.0.1 port {self.port}"
            winetest.wait_for(lambda: listening in self.trace(), 20, interval=0.1, what="the trace port")
            with socket.create_connection(("127.0.0.1", self.port), timeout=BOUND) as client:
                polls.append(self.poll(session))
                expected = [(DIRECTION[d], data) for _, frames, _ in polls for d, data in frames]
                size = sum(len(data) for _, data in expected)
                reader, records = RecordReader(), []
                deadline = time.monotonic() + 20
                while sum(len(r[4]) for r in records) < size and time.monotonic() < deadline:
                    client.settimeout(max(0.1, deadline - time.monotonic()))
                    piece = client.recv(65536)
                    self.assertTrue(piece, "the server closed the trace port")
                    records += [parse_record(body) for body in reader.feed(piece) if body]

        self.assertEqual({(r[1], r[2]) for r in records}, {("Tcp1", "Meter1")})
        self.assertEqual(joined((r[3], r[4]) for r in records), joined(expected))
        # Each record is stamped (local time, milliseconds) within its poll: the first
        # poll's bytes come first.
        at = 0
        for started, frames, ended in polls:
            size = sum(len(data) for _, data in frames)
            while size > 0:
                record = records[at]
                at += 1
                size -= len(record[4])
                self.assertRegex(record[0], STAMP)
                when = datetime.datetime.strptime(record[0], "%Y-%m-%d %H:%M:%S.%f")
                self.assertLessEqual(started - datetime.timedelta(milliseconds=1), when, record)
                self.assertLessEqual(when, ended, record)
            self.assertEqual(size, 0, "a record across two polls")


if __name__ == "__main__":
    unittest.main()
