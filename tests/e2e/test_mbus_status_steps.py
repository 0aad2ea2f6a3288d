"""The status and statistics leaves of a TCP channel with an answering and a silent meter
(retries 2), the simulator behind it: a table of steps (reads, a write, silence, a bad
checksum, the simulator down and up) where every change of a Statistics_* and Channel_*
leaf is checked against the frames in the simulator's log; the online leaves requested as
VT_BOOL; status reads answering at once while another client's read of the silent meter
holds the channel."""
import datetime
import json
import socket
import subprocess
import sys
import threading
import time
import unittest
from pathlib import Path

TOOLS = Path(__file__).resolve().parents[2] / "tools"
sys.path.insert(0, str(TOOLS / "wine"))
sys.path.insert(0, str(TOOLS))
import mbusconfig  # noqa: E402
import winetest  # noqa: E402
from mbus_simulator import read_log  # noqa: E402
from opcinteractive import OpcInteractive  # noqa: E402

BOUND = 60
SETTINGS_KEY = r"HKLM\SOFTWARE\Zantrel\Vexmor Server"
PROGID = "Zantrel.MBus"
GOOD = 0xC0
RESPONSE_MS = 1000
RETRIES = 2
RECONNECT_MS = 500
NEVER = "1601-01-01T00:00:00.000Z"
COUNTERS = ("Retries", "ReadRequests", "WriteRequests", "SentPackets", "ReceivedPackets")
METERS = {"Meter1": 1, "Silent": 2}
CHANNEL_STATUS, CHANNEL_ONLINE, CHANNEL_ENABLED = "Tcp1.Channel_Status", "Tcp1.Channel_OnLine", "Tcp1.Channel_Enabled"


def configuration(port):
    rows = mbusconfig.root_row() + mbusconfig.tcp_channel_row("Tcp1", port, reconnect_ms=RECONNECT_MS)
    for meter, address in METERS.items():
        rows += mbusconfig.device_row("Tcp1", meter, address, retries=RETRIES, response_ms=RESPONSE_MS)
        rows += mbusconfig.tag_row("Tcp1", meter, "Volume", 2, 5)
    rows += mbusconfig.tag_row("Tcp1", "Meter1", "Setpoint", 1, 8, rights=3, write_mode=0, write_template="0413")
    return rows


def leaf(meter, name):
    return f"Tcp1.{meter}.Statistics_{name}"


def frame_address(frame):
    """The A field of a short or long frame; None for a single character."""
    if frame[:1] == b"\x10" and len(frame) >= 3:
        return frame[2]
    if frame[:1] == b"\x68" and len(frame) >= 6:
        return frame[5]
    return None


def good_answer(frame):
    if frame == b"\xE5":
        return True
    if frame[:1] == b"\x10" and len(frame) == 5:
        return sum(frame[1:3]) & 0xFF == frame[3]
    if frame[:1] == b"\x68" and len(frame) >= 6:
        return sum(frame[4:-2]) & 0xFF == frame[-2]
    return False


def traffic(frames):
    """{meter: (frames sent to it, good answers from it)} of a slice of the log: an answer
    belongs to the request before it."""
    sent, answered = dict.fromkeys(METERS, 0), dict.fromkeys(METERS, 0)
    by_address = {address: meter for meter, address in METERS.items()}
    last = None
    for _, _, direction, data in frames:
        if direction == "rx":
            last = by_address.get(frame_address(data))
            if last:
                sent[last] += 1
        elif direction == "tx" and last and good_answer(data):
            answered[last] += 1
            last = None
    return {meter: (sent[meter], answered[meter]) for meter in METERS}


def stamp(text):
    return datetime.datetime.strptime(text, "%Y-%m-%dT%H:%M:%S.%fZ").replace(tzinfo=datetime.timezone.utc)


class Simulator:
    """The simulator as a process: one answering slave at address 1 on a TCP link whose
    port stays the same across stop and start."""

    def __init__(self, log):
        self.log, self.port, self.process = log, 0, None

    def start(self):
        self.process = subprocess.Popen(
            [sys.executable, str(TOOLS / "mbus_simulator.py"), "--tcp", str(self.port), "--log", str(self.log),
             "--slave", "tcp:1:good/abb_f95.hex"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        ready = json.loads(self.process.stdout.readline())
        self.port, self.control_port = ready["tcp"], ready["control"]

    def stop(self):
        if self.process:
            self.process.kill()
            self.process.wait()
            self.process.stdout.close()
            self.process = None

    def control(self, line):
        with socket.create_connection(("127.0.0.1", self.control_port), timeout=BOUND) as sock:
            sock.sendall((line + "\n").encode())
            reply = sock.makefile().readline().strip()
        assert reply.startswith("ok"), reply

    def frames(self):
        return [entry for entry in read_log(self.log) if entry[2] in ("rx", "tx")] if self.log.exists() else []


class MBusStatusStepsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = winetest.ServerCopy("MBus.exe", "mbus status steps ")
        cls.scratch = cls.server.folder
        cls.simulator = Simulator(cls.scratch / "simulator.log")
        cls.simulator.start()
        plant = cls.scratch / "plant.csv"
        plant.write_text(configuration(cls.simulator.port))
        cls.program = cls.server.program
        cls.client_program = winetest.build_program("OpcClient.exe")
        winetest.register_proxy_dll()
        winetest.reg_delete_key(SETTINGS_KEY)
        if winetest.exit_code([cls.program, "/RegServer"], timeout=180) != 0:
            raise AssertionError("/RegServer failed")
        winetest.reg_set(SETTINGS_KEY, "IdleTimeToShutdown", 0, "REG_DWORD")
        winetest.reg_set(SETTINGS_KEY, "ConfigurationFileName", winetest.unix_to_windows_path(plant))

    @classmethod
    def tearDownClass(cls):
        winetest.reg_delete_key(SETTINGS_KEY)
        cls.simulator.stop()
        cls.server.close(timeout=BOUND)

    def tearDown(self):
        # Each test starts a fresh server: counters from zero.
        winetest.wait_for(lambda: not winetest.processes_of(self.scratch), BOUND, interval=0.1, what="MBus.exe to end")

    def status_items(self):
        items = [CHANNEL_STATUS, CHANNEL_ONLINE, CHANNEL_ENABLED]
        for meter in METERS:
            items += [leaf(meter, "OnLine")] + [leaf(meter, name) for name in COUNTERS]
        return items

    def snapshot(self, session):
        """{item: read record} of every status leaf, read from the device."""
        items = self.status_items()
        answer = session.send("read g device " + " ".join(items))
        self.assertEqual(answer.call("Read").hr, 0, answer)
        self.assertEqual([int(item["quality"], 16) for item in answer.items], [GOOD] * len(items), answer)
        return dict(zip(items, answer.items))

    def read_volume(self, session, meter):
        answer = session.send(f"read g device Tcp1.{meter}.Volume")
        return int(answer.items[0]["quality"], 16)

    def wait_for_status(self, session, value):
        winetest.wait_for(lambda: self.snapshot(session)[CHANNEL_STATUS]["value"] == value, 30, interval=0.1,
                          what=f"Channel_Status {value}")

    def check_step(self, name, before, after, frames, failed_exchanges, kind):
        """Every counter change of the step against the log's frames: each frame sent is a
        sent packet, each good answer a received packet and a read or write request, each
        failed try that another try followed a retry."""
        for meter, (sent, answered) in traffic(frames).items():
            change = {counter: int(after[leaf(meter, counter)]["value"]) - int(before[leaf(meter, counter)]["value"])
                      for counter in COUNTERS}
            expected = {"SentPackets": sent, "ReceivedPackets": answered,
                        "ReadRequests": answered if kind == "read" else 0,
                        "WriteRequests": answered if kind == "write" else 0,
                        "Retries": sent - answered - failed_exchanges.get(meter, 0)}
            self.assertEqual(change, expected, f"step {name}, {meter}")

    def check_online(self, snapshot, channel_online, meter1_online, frames_so_far):
        values = {item: snapshot[item]["value"] for item in (CHANNEL_ONLINE, CHANNEL_ENABLED)}
        self.assertEqual(values, {CHANNEL_ONLINE: "true" if channel_online else "false", CHANNEL_ENABLED: "true"})
        good = [when for when, _, direction, data in frames_so_far if direction == "tx" and good_answer(data)]
        online = snapshot[leaf("Meter1", "OnLine")]
        self.assertEqual(online["value"], "true" if meter1_online else "false", online)
        if good:
            # The stamp is the last good answer: after the simulator sent it, within a second.
            answered = stamp(online["time"])
            self.assertLessEqual(abs((answered - good[-1]).total_seconds()), 1.0, (online, good[-1]))
        silent = snapshot[leaf("Silent", "OnLine")]
        self.assertEqual((silent["value"], silent["time"]), ("false", NEVER), silent)

    def test_steps_against_the_simulator_log(self):
        sim = self.simulator
        with OpcInteractive.connected(self.client_program, PROGID, BOUND) as session:
            self.assertEqual(session.send("addgroup g active=0").call("AddGroup").hr, 0)
            typed = [f"{item}:BOOL" if item.endswith("OnLine") or item.endswith("Enabled") else item
                     for item in self.status_items()]
            added = session.send("additems g Tcp1.Meter1.Volume Tcp1.Meter1.Setpoint Tcp1.Silent.Volume "
                                 + " ".join(typed))
            self.assertEqual([item.hr for item in added.items], [0] * len(added.items), added)
            self.wait_for_status(session, "1")
            before = self.snapshot(session)
            self.assertEqual({name: before[leaf(meter, name)]["value"] for meter in METERS for name in COUNTERS},
                             {name: "0" for name in COUNTERS}, before)
            self.check_online(before, True, False, [])

            def read_meter1():
                self.assertEqual(self.read_volume(session, "Meter1"), GOOD)

            def read_silent():
                self.assertNotEqual(self.read_volume(session, "Silent"), GOOD)

            def write():
                written = session.send("write g Tcp1.Meter1.Setpoint BSTR:1234")
                self.assertEqual(written.items[0].hr, 0, written)

            def bad_checksum():
                sim.control("fault tcp1 req_ud2 bad_checksum 1")
                read_meter1()

            # name, action, kind of exchange, failed exchanges per meter, channel online, Meter1 online
            steps = [
                ("read", read_meter1, "read", {}, True, True),
                ("read again", read_meter1, "read", {}, True, True),
                ("write", write, "write", {}, True, True),
                ("bad checksum", bad_checksum, "read", {}, True, True),
                ("silence", read_silent, "read", {"Silent": 1}, True, True),
            ]
            for name, action, kind, failed, channel_online, meter1_online in steps:
                mark = len(sim.frames())
                action()
                after = self.snapshot(session)
                frames = sim.frames()
                self.check_step(name, before, after, frames[mark:], failed, kind)
                self.check_online(after, channel_online, meter1_online, frames)
                self.assertEqual(after[CHANNEL_STATUS]["value"], "1", name)
                before = after

            # The simulator goes down: the read fails without a frame on the wire, the
            # channel leaves state 1 and the meter's online leaf keeps its last good answer.
            sim.stop()
            mark = len(sim.frames())
            self.assertNotEqual(self.read_volume(session, "Meter1"), GOOD)
            winetest.wait_for(lambda: self.snapshot(session)[CHANNEL_STATUS]["value"] != "1", 30, interval=0.1,
                              what="the channel to leave state 1")
            after = self.snapshot(session)
            self.assertIn(after[CHANNEL_STATUS]["value"], ("0", "3", "4"), after[CHANNEL_STATUS])
            self.check_online(after, False, False, sim.frames())
            for meter in METERS:
                for counter in ("ReadRequests", "WriteRequests", "ReceivedPackets"):
                    self.assertEqual(after[leaf(meter, counter)]["value"], before[leaf(meter, counter)]["value"])
            before = after

            # Up again on the same port: connected, and the next read is good.
            sim.start()
            self.wait_for_status(session, "1")
            mark = len(sim.frames())
            before = self.snapshot(session)
            read_meter1()
            after = self.snapshot(session)
            frames = sim.frames()
            self.check_step("up again", before, after, frames[mark:], {}, "read")
            self.check_online(after, True, True, frames)

    def test_status_reads_while_another_client_holds_the_channel(self):
        with OpcInteractive.connected(self.client_program, PROGID, BOUND) as holder, \
                OpcInteractive.connected(self.client_program, PROGID, BOUND) as watcher:
            for session in (holder, watcher):
                self.assertEqual(session.send("addgroup g active=0").call("AddGroup").hr, 0)
            holder.send("additems g Tcp1.Silent.Volume")
            watcher.send("additems g " + " ".join(self.status_items()))
            self.wait_for_status(watcher, "1")
            before = len(self.simulator.frames())
            hold = threading.Thread(target=lambda: holder.send("read g device Tcp1.Silent.Volume"))
            hold.start()
            try:
                # The silent meter's first request is on the wire: the channel is held.
                winetest.wait_for(lambda: len(self.simulator.frames()) > before, 10, interval=0.02,
                                  what="the silent meter's request")
                for _ in range(3):
                    started = time.monotonic()
                    self.snapshot(watcher)
                    self.assertLess(time.monotonic() - started, 0.5)
                self.assertTrue(hold.is_alive(), "the silent read ended before the status reads")
            finally:
                hold.join(BOUND)


if __name__ == "__main__":
    unittest.main()
