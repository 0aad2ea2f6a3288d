"""A meter's values through the whole road: the simulator serves real telegrams on a TCP
port, MBus.exe reads a configuration naming that port, and the interactive OpcClient
reads tags from the device (the poll's frames, value, quality and time), from the cache
within the device's cache time, after the simulator switched telegrams, and writes a
tag whose SND_UD the simulator logs; a refused write sends nothing."""
import datetime
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

TOOLS = Path(__file__).resolve().parents[2] / "tools"
sys.path.insert(0, str(TOOLS / "wine"))
import mbusconfig  # noqa: E402
import winetest  # noqa: E402
from opcinteractive import OpcInteractive  # noqa: E402

BOUND = 60
SETUP_BOUND = 180
SETTINGS_KEY = r"HKLM\SOFTWARE\Zantrel\Vexmor Server"
PROGID = "Zantrel.MBus"
GOOD = 0xC0
FIRST_FILE = "good/abb_f95.hex"    # record 2: BCD8 volume 742, VIF 12; identification 26718590
FIRST_ID = "26718590"
FIRST_VOLUME_UNIT = "Volume (1e-4  m^3)"   # the reference decoder's text of VIF 12
SECOND_FILE = "good/GWF-MTKcoder.hex"
OPC_E_RANGE = 0xC004000B
NOT_ACKNOWLEDGED = 0xC0041024


def configuration(port, cache_ms):
    """Channel Tcp1 at the simulator's port, meter 1 with init mode 1 and the cache time,
    a read tag (record 2, VT_R8), the identification (Function 17, VT_I4) and the read
    tag's unit (Function 2, VT_BSTR), a write tag (template 0413, mode 0, VT_BSTR, flag 0x20:
    the next read polls) and a scaled write tag (gain 0.001, VT_I2) whose values cannot
    be sent."""
    return (mbusconfig.root_row() + mbusconfig.tcp_channel_row("Tcp1", port)
            + mbusconfig.device_row("Tcp1", "Meter1", 1, cache_ms=cache_ms)
            + mbusconfig.tag_row("Tcp1", "Meter1", "Volume", 2, 5)
            + mbusconfig.tag_row("Tcp1", "Meter1", "Energy", 1, 5)
            + mbusconfig.tag_row("Tcp1", "Meter1", "Id", 0, 3, function=17)
            + mbusconfig.tag_row("Tcp1", "Meter1", "VolumeUnit", 2, 8, function=2)
            + mbusconfig.tag_row("Tcp1", "Meter1", "Setpoint", 1, 8, rights=3, flags=0x20, write_mode=0,
                                 write_template="0413")
            + mbusconfig.tag_row("Tcp1", "Meter1", "Scaled", 1, 2, rights=3, gain=0.001, write_mode=0,
                                 write_template="0413"))


class MBusTagIoTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = Path(tempfile.mkdtemp(prefix="mbus tag io "))
        cls.log = cls.scratch / "simulator.log"
        cls.simulator = subprocess.Popen(
            [sys.executable, str(TOOLS / "mbus_simulator.py"), "--tcp", "0", "--log", str(cls.log),
             "--slave", f"tcp:1:{FIRST_FILE}"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        ready = json.loads(cls.simulator.stdout.readline())
        cls.control_port = ready["control"]
        shutil.copy2(winetest.build_program("MBus.exe"), cls.scratch / "MBus.exe")
        (cls.scratch / "MBus.xml").write_text(configuration(ready["tcp"], 60000))
        cls.trace = cls.scratch / "trace"
        cls.trace.mkdir()
        cls.program = winetest.unix_to_windows_path(cls.scratch / "MBus.exe")
        cls.client_program = winetest.build_program("OpcClient.exe")
        winetest.register_proxy_dll()
        winetest.reg_delete_key(SETTINGS_KEY)
        code = winetest.exit_code([cls.program, "/RegServer"], timeout=SETUP_BOUND)
        if code != 0:
            raise AssertionError(f"/RegServer gave {code:#x}")
        winetest.reg_set(SETTINGS_KEY, "IdleTimeToShutdown", 0, "REG_DWORD")
        winetest.reg_set(SETTINGS_KEY, "TraceFilePath", winetest.unix_to_windows_path(cls.trace))
        winetest.reg_set(SETTINGS_KEY, "TraceFileLevel", 2, "REG_DWORD")
        texts = cls.scratch / "texts"
        texts.mkdir()
        (texts / "Vexmor.ini").write_text(f"[VIF]\r\n12={FIRST_VOLUME_UNIT}\r\n")
        winetest.reg_set(SETTINGS_KEY, "MBusDeviceTextPath", winetest.unix_to_windows_path(texts))

    @classmethod
    def tearDownClass(cls):
        winetest.exit_code([cls.program, "/UnregServer"], timeout=BOUND)
        for pid in winetest.processes_of(cls.scratch):
            os.kill(pid, signal.SIGKILL)
        winetest.reg_delete_key(SETTINGS_KEY)
        trace = cls.trace / "Vexmor.LOG"
        if trace.exists():
            print(trace.read_text(errors="replace")[-4000:], file=sys.stderr)
        cls.simulator.kill()
        cls.simulator.wait()
        cls.simulator.stdout.close()
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def control(self, line):
        with socket.create_connection(("127.0.0.1", self.control_port), timeout=BOUND) as sock:
            sock.sendall((line + "\n").encode())
            reply = sock.makefile().readline().strip()
        self.assertTrue(reply.startswith("ok"), reply)

    def received(self):
        """The requests the meter received so far, as hex text."""
        lines = self.log.read_text().splitlines() if self.log.exists() else []
        return [line.split("\t")[3] for line in lines if line.split("\t")[2:3] == ["rx"]]

    def read(self, session, source, item):
        answer = session.send(f"read g1 {source} {item}")
        self.assertEqual(answer.call("Read").hr, 0, answer)
        return answer.items[0]

    def test_device_read_cache_switch_and_writes(self):
        with OpcInteractive(self.client_program, PROGID, BOUND) as session:
            self.assertEqual(session.send("addgroup g1 active=1 rate=1000").call("AddGroup").hr, 0)
            items = session.send("additems g1 Tcp1.Meter1.Volume Tcp1.Meter1.Energy Tcp1.Meter1.Setpoint "
                                 "Tcp1.Meter1.Scaled Tcp1.Meter1.Id Tcp1.Meter1.VolumeUnit")
            self.assertEqual([item.hr for item in items.items], [0] * 6, items)

            before = len(self.received())
            started = datetime.datetime.now(datetime.timezone.utc).replace(tzinfo=None)
            volume = self.read(session, "device", "Tcp1.Meter1.Volume")
            self.assertEqual((volume.hr, int(volume["quality"], 16), volume["vt"], volume["value"]),
                             (0, GOOD, "5", "742"), volume)
            stamp = datetime.datetime.strptime(volume["time"], "%Y-%m-%dT%H:%M:%S.%fZ")
            self.assertLess(abs((stamp - started).total_seconds()), 30)
            polled = self.received()[before:]
            self.assertEqual(polled[:2], ["10 40 01 41 16", "10 7B 01 7C 16"], polled)

            # Another tag of the meter within the cache time: no traffic.
            before = len(self.received())
            energy = self.read(session, "device", "Tcp1.Meter1.Energy")
            self.assertEqual((int(energy["quality"], 16), energy["value"]), (GOOD, "0"), energy)
            # The header's identification and the record's unit text, out of the same answer.
            ident = self.read(session, "device", "Tcp1.Meter1.Id")
            self.assertEqual((int(ident["quality"], 16), ident["vt"], ident["value"]), (GOOD, "3", FIRST_ID), ident)
            unit = self.read(session, "device", "Tcp1.Meter1.VolumeUnit")
            self.assertEqual((int(unit["quality"], 16), unit["vt"], unit["value"]), (GOOD, "8", FIRST_VOLUME_UNIT),
                             unit)
            self.assertEqual(self.received()[before:], [])
            cached = self.read(session, "cache", "Tcp1.Meter1.Volume")
            self.assertEqual(cached["value"], "742", cached)

            # The meter's telegram changes; within the cache time the old value stays.
            self.control(f"telegrams tcp1 {SECOND_FILE}")
            self.assertEqual(self.read(session, "device", "Tcp1.Meter1.Volume")["value"], "742")

            # A write sends its SND_UD and is acknowledged; its flag makes the next read poll.
            before = len(self.received())
            written = session.send("write g1 Tcp1.Meter1.Setpoint BSTR:1234")
            self.assertEqual(written.items[0].hr, 0, written)
            self.assertIn("68 09 09 68 73 01 51 04 13 D2 04 00 00 B2 16", self.received()[before:])
            cached = self.read(session, "cache", "Tcp1.Meter1.Setpoint")
            self.assertEqual((int(cached["quality"], 16), cached["value"]), (GOOD, "1234"), cached)
            volume = self.read(session, "device", "Tcp1.Meter1.Volume")
            self.assertEqual((int(volume["quality"], 16), volume["value"]), (GOOD, "269"), volume)

            # A value the scaling cannot bring into range: refused, nothing sent.
            before = len(self.received())
            refused = session.send("write g1 Tcp1.Meter1.Scaled I2:100")
            self.assertEqual(refused.items[0].hr, OPC_E_RANGE, refused)
            self.assertEqual(self.received()[before:], [])

            # A write the meter does not acknowledge.
            self.control("fault tcp1 data_send long_frame -")
            failed = session.send("write g1 Tcp1.Meter1.Setpoint BSTR:1234")
            self.control("clear")
            self.assertEqual(failed.items[0].hr, NOT_ACKNOWLEDGED, failed)
        self.assertEqual(session.process.returncode, 0)


if __name__ == "__main__":
    unittest.main()
