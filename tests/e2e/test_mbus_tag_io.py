"""A meter's values through the whole road, over each link kind: the simulator serves real
telegrams on a TCP port, a UDP port and a pty mapped to a COM port, MBus.exe reads a
configuration with one channel on each, and the interactive OpcClient reads tags from the
device (the poll's frames, value, quality and time), from the cache within the device's
cache time, after the simulator switched telegrams (also as a data change of the
subscribed group), and writes a tag whose SND_UD the simulator logs; a refused write sends
nothing, a write the meter does not acknowledge fails."""
import datetime
import json
import socket
import subprocess
import sys
import time
import unittest
from pathlib import Path

TOOLS = Path(__file__).resolve().parents[2] / "tools"
sys.path.insert(0, str(TOOLS / "wine"))
import mbusconfig  # noqa: E402
import winetest  # noqa: E402
from opcinteractive import OpcInteractive, callbacks  # noqa: E402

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
SND_UD = "68 09 09 68 73 01 51 04 13 D2 04 00 00 B2 16"   # template 04 13, 1234 as a 32-bit integer
COM_PORT = 44      # COM port of the prefix mapped to the simulator's pty
SERIAL_BAUD_INDEX = 5
# Channel, the simulator's link (its meter at address 1 is the slave "<link>1") and link type.
LINKS = (("Tcp1", "tcp", mbusconfig.TCP), ("Udp1", "udp", mbusconfig.UDP), ("Com1", "pty", mbusconfig.SERIAL))
UPDATE_RATE_MS = 200
TAGS = ("Volume", "Energy", "Setpoint", "Scaled", "Id", "VolumeUnit")


def configuration(ready, cache_ms):
    """One channel on each link of the simulator, each with meter 1 (init mode 1 and the
    cache time) and its tags: a read tag (record 2, VT_R8), the identification (Function 17,
    VT_I4) and the read tag's unit (Function 2, VT_BSTR), a write tag (template 0413, mode
    0, VT_BSTR, flag 0x20: the next read polls) and a scaled write tag (gain 0.001, VT_I2)
    whose values cannot be sent."""
    rows = mbusconfig.root_row()
    for channel, link, kind in LINKS:
        if kind == mbusconfig.SERIAL:
            rows += mbusconfig.channel_row(channel, kind, com=COM_PORT, baud_index=SERIAL_BAUD_INDEX)
        else:
            rows += mbusconfig.channel_row(channel, kind, port=ready[link])
        rows += (mbusconfig.device_row(channel, "Meter1", 1, cache_ms=cache_ms)
                 + mbusconfig.tag_row(channel, "Meter1", "Volume", 2, 5)
                 + mbusconfig.tag_row(channel, "Meter1", "Energy", 1, 5)
                 + mbusconfig.tag_row(channel, "Meter1", "Id", 0, 3, function=17)
                 + mbusconfig.tag_row(channel, "Meter1", "VolumeUnit", 2, 8, function=2)
                 + mbusconfig.tag_row(channel, "Meter1", "Setpoint", 1, 8, rights=3, flags=0x20, write_mode=0,
                                      write_template="0413")
                 + mbusconfig.tag_row(channel, "Meter1", "Scaled", 1, 2, rights=3, gain=0.001, write_mode=0,
                                      write_template="0413"))
    return rows


class MBusTagIoTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = winetest.ServerCopy("MBus.exe", "mbus tag io ")
        cls.scratch = cls.server.folder
        cls.log = cls.scratch / "simulator.log"
        slaves = [argument for _, link, _ in LINKS for argument in ("--slave", f"{link}:1:{FIRST_FILE}")]
        cls.simulator = subprocess.Popen(
            [sys.executable, str(TOOLS / "mbus_simulator.py"), "--tcp", "0", "--udp", "0", "--pty",
             "--com", str(COM_PORT), "--log", str(cls.log)] + slaves,
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, env=winetest.wine_environment())
        ready = json.loads(cls.simulator.stdout.readline())
        cls.control_port = ready["control"]
        (cls.scratch / "MBus.xml").write_text(configuration(ready, 60000))
        cls.trace = cls.scratch / "trace"
        cls.trace.mkdir()
        cls.program = cls.server.program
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
        winetest.reg_delete_key(SETTINGS_KEY)
        trace = cls.trace / "Vexmor.LOG"
        if trace.exists():
            print(trace.read_text(errors="replace")[-4000:], file=sys.stderr)
        cls.simulator.kill()
        cls.simulator.wait()
        cls.simulator.stdout.close()
        (winetest.prefix_path() / "dosdevices" / f"com{COM_PORT}").unlink(missing_ok=True)
        cls.server.close(timeout=BOUND)

    def control(self, line):
        with socket.create_connection(("127.0.0.1", self.control_port), timeout=BOUND) as sock:
            sock.sendall((line + "\n").encode())
            reply = sock.makefile().readline().strip()
        self.assertTrue(reply.startswith("ok"), reply)

    def received(self, link):
        """The requests the link's meter received so far, as hex text."""
        lines = self.log.read_text().splitlines() if self.log.exists() else []
        return [fields[3] for fields in (line.split("\t") for line in lines) if fields[1:3] == [link, "rx"]]

    def read(self, session, group, source, item):
        answer = session.send(f"read {group} {source} {item}")
        self.assertEqual(answer.call("Read").hr, 0, answer)
        return answer.items[0]

    def set_active(self, session, group, active):
        self.assertEqual(session.send(f"setstate {group} active={active}").call("SetState").hr, 0)

    def await_data_change(self, session, group, client, expected):
        """Waits (within BOUND) for a data change of the item with the client handle to
        expected, (quality, value); the item's changes seen meanwhile."""
        seen = []
        deadline = time.monotonic() + BOUND
        while expected not in seen and time.monotonic() < deadline:
            for record in callbacks(session.send(f"callbacks {group} count=1 wait=1000")):
                if record["method"] == "OnDataChange":
                    seen += [(int(e["quality"], 16), e["value"]) for e in record.entries if e["client"] == client]
        return seen

    def test_device_read_cache_switch_and_writes_on_every_link(self):
        with OpcInteractive(self.client_program, PROGID, BOUND) as session:
            for channel, link, _ in LINKS:
                with self.subTest(channel=channel):
                    self.check_link(session, channel, link)
        self.assertEqual(session.process.returncode, 0)

    def check_link(self, session, channel, link):
        group, meter = f"g{channel}", f"{link}1"
        tag = {name: f"{channel}.Meter1.{name}" for name in TAGS}
        # The group starts inactive: its scan would poll the meter beside the device reads,
        # and the traffic checks below must see the device read's own poll.
        self.assertEqual(session.send(f"addgroup {group} active=0 rate={UPDATE_RATE_MS}").call("AddGroup").hr, 0)
        self.assertEqual(session.send(f"advise {group}").call("Advise").hr, 0)
        items = session.send(f"additems {group} " + " ".join(tag[name] for name in TAGS))
        self.assertEqual([item.hr for item in items.items], [0] * len(TAGS), items)
        volume_client = items.items[0]["client"]

        before = len(self.received(link))
        started = datetime.datetime.now(datetime.timezone.utc).replace(tzinfo=None)
        volume = self.read(session, group, "device", tag["Volume"])
        self.assertEqual((volume.hr, int(volume["quality"], 16), volume["vt"], volume["value"]),
                         (0, GOOD, "5", "742"), volume)
        stamp = datetime.datetime.strptime(volume["time"], "%Y-%m-%dT%H:%M:%S.%fZ")
        self.assertLess(abs((stamp - started).total_seconds()), 30)
        polled = self.received(link)[before:]
        self.assertEqual(polled[:2], ["10 40 01 41 16", "10 7B 01 7C 16"], polled)

        # Another tag of the meter within the cache time: no traffic.
        before = len(self.received(link))
        energy = self.read(session, group, "device", tag["Energy"])
        self.assertEqual((int(energy["quality"], 16), energy["value"]), (GOOD, "0"), energy)
        # The header's identification and the record's unit text, out of the same answer.
        ident = self.read(session, group, "device", tag["Id"])
        self.assertEqual((int(ident["quality"], 16), ident["vt"], ident["value"]), (GOOD, "3", FIRST_ID), ident)
        unit = self.read(session, group, "device", tag["VolumeUnit"])
        self.assertEqual((int(unit["quality"], 16), unit["vt"], unit["value"]), (GOOD, "8", FIRST_VOLUME_UNIT), unit)
        self.assertEqual(self.received(link)[before:], [])
        # Activated, the group's first scan takes the stored answer into the cache.
        self.set_active(session, group, 1)
        self.assertIn((GOOD, "742"), self.await_data_change(session, group, volume_client, (GOOD, "742")))
        cached = self.read(session, group, "cache", tag["Volume"])
        self.assertEqual((int(cached["quality"], 16), cached["value"]), (GOOD, "742"), cached)

        # The meter's telegram changes; within the cache time the old value stays.
        self.control(f"telegrams {meter} {SECOND_FILE}")
        self.assertEqual(self.read(session, group, "device", tag["Volume"])["value"], "742")

        # A write sends its SND_UD and is acknowledged; its flag makes the next read poll,
        # and the subscription reports the new value.
        before = len(self.received(link))
        written = session.send(f"write {group} {tag['Setpoint']} BSTR:1234")
        self.assertEqual(written.items[0].hr, 0, written)
        self.assertIn(SND_UD, self.received(link)[before:])
        cached = self.read(session, group, "cache", tag["Setpoint"])
        self.assertEqual((int(cached["quality"], 16), cached["value"]), (GOOD, "1234"), cached)
        volume = self.read(session, group, "device", tag["Volume"])
        self.assertEqual((int(volume["quality"], 16), volume["value"]), (GOOD, "269"), volume)
        sent = self.received(link)[before:]
        self.assertIn("10 7B 01 7C 16", sent[sent.index(SND_UD):], sent)
        self.assertIn((GOOD, "269"), self.await_data_change(session, group, volume_client, (GOOD, "269")))

        # A value the scaling cannot bring into range: refused, nothing sent (and no scan
        # beside it once the group is inactive again).
        self.set_active(session, group, 0)
        before = len(self.received(link))
        refused = session.send(f"write {group} {tag['Scaled']} I2:100")
        self.assertEqual(refused.items[0].hr, OPC_E_RANGE, refused)
        self.assertEqual(self.received(link)[before:], [])

        # A write the meter does not acknowledge.
        self.control(f"fault {meter} data_send long_frame -")
        failed = session.send(f"write {group} {tag['Setpoint']} BSTR:1234")
        self.control(f"clear {meter}")
        self.assertEqual(failed.items[0].hr, NOT_ACKNOWLEDGED, failed)

if __name__ == "__main__":
    unittest.main()
