"""MBus.exe on a configuration file, seen by a real OPC client through COM: the server
state, the item IDs the rows give (validated with their types and access rights), rows
that are dropped, a row that stops the read, and the trace log naming it. The channels
point at closed local ports and a pty that nobody answers: no meter is needed."""
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools" / "wine"))
import mbusconfig  # noqa: E402
import winetest  # noqa: E402
from opcinteractive import OpcInteractive  # noqa: E402

BOUND = 60
PROGID = "Zantrel.MBus"
SETTINGS_KEY = r"HKLM\SOFTWARE\Zantrel\Vexmor Server"
TRACE_FILE = "Vexmor.LOG"
FIXTURE = winetest.SOURCE_DIR / "tests" / "mbus" / "data" / "fixture.csv"
OPC_E_UNKNOWNITEMID = 0xC0040007
OPC_STATUS_RUNNING, OPC_STATUS_NOCONFIG = 1, 3
VT_I4, VT_R8, VT_BSTR, VT_BOOL = 3, 5, 8, 11
READ, READ_WRITE = 0x1, 0x3

# The fixture's item IDs: tags, a channel's status leaves and a device's statistics, with
# names holding "." and "[" (quoted and escaped).
FIXTURE_ITEMS = [
    ("a1_c1.g1_d1.t1", VT_R8, READ),
    ("[c.1].d\\[2\\].[t.2]", VT_R8, READ_WRITE),
    ("c\\[2\\].[d.3].t\\[3\\]", VT_BSTR, READ),
    ("a1_c1.Channel_OnLine", VT_BOOL, READ),
    ("a1_c1.Channel_Status", VT_I4, READ),
    ("[c.1].Channel_Enabled", VT_BOOL, READ_WRITE),
    ("c\\[2\\].Channel_Enabled", VT_BOOL, READ_WRITE),
    ("a1_c1.g1_d1.Statistics_OnLine", VT_BOOL, READ),
    ("[c.1].d\\[2\\].Statistics_Retries", VT_I4, READ),
    ("c\\[2\\].[d.3].Statistics_ReceivedPackets", VT_I4, READ),
]

ROOT = "[ROOT]" + "," * 19
CHANNEL = "[CHANNEL],Tcp1" + "," * 18 + "0,127.0.0.1,1" + "," * 14
DEVICE = "[DEVICE],Tcp1,,Meter1" + "," * 16 + "1" + "," * 6


def tag(device, name, fields=22):
    row = ["[TAG]", "Tcp1", "", device, name] + [""] * 14 + ["1", "1", "5"]
    row += [""] * (fields - len(row))
    return ",".join(row[:fields]) + ","


class MBusConfigurationTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        winetest.copy_server_for_client(cls, "MBus.exe", "mbus configuration ")
        cls.closed = mbusconfig.ClosedPorts()
        cls.serial = mbusconfig.PtyComPorts()

    @classmethod
    def tearDownClass(cls):
        cls.server.close(timeout=BOUND)
        winetest.reg_delete_key(SETTINGS_KEY)
        cls.serial.close()
        cls.closed.close()

    def setUp(self):
        winetest.reg_delete_key(SETTINGS_KEY)
        self.assertEqual(winetest.exit_code([self.program, "/RegServer"], timeout=BOUND), 0)
        # The server ends as soon as its client has gone.
        winetest.reg_set(SETTINGS_KEY, "IdleTimeToShutdown", 0, "REG_DWORD")
        self.trace_folder = Path(tempfile.mkdtemp(prefix="trace ", dir=self.scratch))
        winetest.reg_set(SETTINGS_KEY, "TraceFilePath", winetest.unix_to_windows_path(self.trace_folder))

    def tearDown(self):
        self.wait_for_the_end()

    def wait_for_the_end(self):
        winetest.wait_for(lambda: not self.server.processes(), BOUND, interval=0.1,
                          what="MBus.exe to end")

    def configure(self, text, name="plant.csv"):
        """Writes the configuration with its channels on closed ports and ptys; its path."""
        text = mbusconfig.with_ports(text, self.closed.for_channels(text))
        self.serial.map_all(mbusconfig.serial_ports(text))
        path = self.scratch / name
        path.write_text(text)
        windows_path = winetest.unix_to_windows_path(path)
        winetest.reg_set(SETTINGS_KEY, "ConfigurationFileName", windows_path)
        return windows_path

    def session(self):
        """An interactive client holding the server (COM starts MBus.exe)."""
        return OpcInteractive.connected(self.client_program, PROGID, BOUND)

    def server_state(self, session):
        status = session.send("status").call("GetStatus")
        self.assertEqual(status.hr, 0, status)
        return int(status["state"])

    def validate(self, session, ids):
        """{item ID: item record} of ValidateItems in a fresh group."""
        session.send("addgroup check")
        answer = session.send("validate check " + " ".join(f'"{i}"' for i in ids))
        self.assertEqual(len(answer.items), len(ids), answer)
        session.send("removegroup check")
        return {item["id"]: item for item in answer.items}

    def trace(self):
        """The trace file's text once the server has ended."""
        self.wait_for_the_end()
        return (self.trace_folder / TRACE_FILE).read_text(errors="replace")

    def test_the_fixture_runs_and_its_ids_validate_with_types_and_rights(self):
        path = self.configure(FIXTURE.read_text())
        with self.session() as session:
            self.assertEqual(self.server_state(session), OPC_STATUS_RUNNING)
            items = self.validate(session, [i for i, _, _ in FIXTURE_ITEMS] + ["a1_c1.g1_d1.t9", "c1.g1_d1.t1"])
        for item_id, vt, rights in FIXTURE_ITEMS:
            with self.subTest(item_id):
                item = items[item_id]
                self.assertEqual((item.hr, int(item["vt"]), int(item["rights"], 16)), (0, vt, rights), item)
        # Names the fixture does not give: an unknown tag, a channel without its area.
        self.assertEqual(items["a1_c1.g1_d1.t9"].hr, OPC_E_UNKNOWNITEMID)
        self.assertEqual(items["c1.g1_d1.t1"].hr, OPC_E_UNKNOWNITEMID)
        trace = self.trace()
        self.assertIn("Reading configuration from " + path, trace)
        self.assertNotIn("Configuration file", trace)
        self.assertIn("Shutting down server", trace)

    def test_dropped_rows_give_no_items(self):
        path = self.configure("\n".join([
            ROOT, CHANNEL, DEVICE, tag("Meter1", "Energy"),
            "[DEVICE],Nowhere,,Lost" + "," * 16 + "2" + "," * 6,
            tag("Missing", "Volume"),
            tag("Meter1", "Power"),
        ]) + "\n")
        with self.session() as session:
            self.assertEqual(self.server_state(session), OPC_STATUS_RUNNING)
            items = self.validate(session, ["Tcp1.Meter1.Energy", "Tcp1.Meter1.Power", "Nowhere.Lost.Statistics_OnLine",
                                            "Tcp1.Missing.Volume"])
        self.assertEqual([items[i].hr for i in ("Tcp1.Meter1.Energy", "Tcp1.Meter1.Power")], [0, 0])
        self.assertEqual(items["Nowhere.Lost.Statistics_OnLine"].hr, OPC_E_UNKNOWNITEMID)
        self.assertEqual(items["Tcp1.Missing.Volume"].hr, OPC_E_UNKNOWNITEMID)
        trace = self.trace()
        self.assertIn(f"Configuration file {path}, line 5: [DEVICE] row Lost dropped", trace)
        self.assertIn(f"Configuration file {path}, line 6: [TAG] row Volume dropped", trace)
        self.assertNotIn("Configuration file error", trace)

    def test_a_bad_row_stops_the_read_at_its_line(self):
        cases = [
            ("a duplicate tag", tag("Meter1", "Energy"), "duplicate tag name"),
            ("a short tag row", tag("Meter1", "Short", 21), "too few tag fields"),
            ("a blank line", "", "bad structure"),
        ]
        for number, (what, bad_row, text) in enumerate(cases):
            with self.subTest(what):
                # Line 5 is the bad row; the tag after it is never read.
                path = self.configure("\n".join([ROOT, CHANNEL, DEVICE, tag("Meter1", "Energy"), bad_row,
                                                 tag("Meter1", "After")]) + "\n", name=f"bad {number}.csv")
                with self.session() as session:
                    self.assertEqual(self.server_state(session), OPC_STATUS_NOCONFIG)
                    items = self.validate(session, ["Tcp1.Meter1.Energy", "Tcp1.Meter1.Statistics_OnLine",
                                                    "Tcp1.Channel_OnLine", "Tcp1.Meter1.After"])
                self.assertEqual([items[i].hr for i in ("Tcp1.Meter1.Energy", "Tcp1.Meter1.Statistics_OnLine",
                                                        "Tcp1.Channel_OnLine")], [0, 0, 0])
                self.assertEqual(items["Tcp1.Meter1.After"].hr, OPC_E_UNKNOWNITEMID)
                trace = self.trace()
                self.assertIn(f"Configuration file error ({text})", trace)
                self.assertIn(f"Configuration file {path}, line 5", trace)
                (self.trace_folder / TRACE_FILE).unlink()

    def test_registration_reads_no_configuration(self):
        self.configure("\n".join([ROOT, CHANNEL, "", DEVICE]) + "\n")
        self.assertEqual(winetest.exit_code([self.program, "/RegServer"], timeout=BOUND), 0)
        self.wait_for_the_end()
        for written in self.trace_folder.iterdir():
            self.assertNotIn("Reading configuration", written.read_text(errors="replace"), written)
            self.assertNotIn("Configuration file", written.read_text(errors="replace"), written)


if __name__ == "__main__":
    unittest.main(verbosity=2)
