"""MBus.exe on the sample configuration seen through the browse interfaces: the tree of
channels, devices and tags, flat item IDs that validate, and the tags' properties with
the EU range for numeric tags only."""
import shutil
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools" / "wine"))
import winetest  # noqa: E402
from opcinteractive import OpcInteractive  # noqa: E402

BOUND = 60
SETUP_BOUND = 180
PROGID = "Zantrel.MBus"
SETTINGS_KEY = r"HKLM\SOFTWARE\Zantrel\Vexmor Server"
SAMPLE = Path(__file__).resolve().parents[2] / "tools" / "samples" / "MBusSample.csv"
OPC_E_UNKNOWNITEMID, OPC_E_INVALIDITEMID = 0xC0040007, 0xC0040008
EU_LOW, EU_HIGH = 102, 103
NUMERIC_TYPES = {2, 3, 4, 5, 6, 14, 16, 17, 18, 19, 20, 21, 22, 23}


class MBusBrowseTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        winetest.copy_server_for_client(cls, "MBus.exe", "mbus browse ")
        shutil.copy2(SAMPLE, cls.scratch / "sample plant.csv")
        winetest.reg_delete_key(SETTINGS_KEY)
        if winetest.exit_code([cls.program, "/RegServer"], timeout=SETUP_BOUND) != 0:
            raise AssertionError("/RegServer failed")
        winetest.reg_set(SETTINGS_KEY, "IdleTimeToShutdown", 0, "REG_DWORD")
        winetest.reg_set(SETTINGS_KEY, "ConfigurationFileName",
                         winetest.unix_to_windows_path(cls.scratch / "sample plant.csv"))

    @classmethod
    def tearDownClass(cls):
        winetest.reg_delete_key(SETTINGS_KEY)
        cls.server.close(timeout=BOUND)

    def test_the_sample_plant_browses_and_its_ids_validate(self):
        with OpcInteractive(self.client_program, PROGID, BOUND) as s:
            root = s.send("browse")
            branches = [r["name"] for r in root.items[:len(root.items)]]
            # A channel in an area carries the area's name in front.
            for channel in ("Tcp1", "Udp1", "Serial1"):
                self.assertTrue(any(b.endswith(channel) for b in branches), root)
            flat = [i["name"] for i in s.send("ids flat").items]
            self.assertTrue(any(i.endswith("Meter1.Energy") for i in flat), flat)
            s.send("addgroup v")
            validated = s.send("validate v " + " ".join(f'"{i}"' for i in flat))
            self.assertEqual(len(validated.items), len(flat), validated)
            for item in validated.items:
                self.assertNotIn(item.hr, (OPC_E_UNKNOWNITEMID, OPC_E_INVALIDITEMID), validated)
            tags = [i for i in flat if i.split(".")[-1] in ("Energy", "Volume", "Id")]
            self.assertTrue(tags, flat)
            for tag in tags:
                answer = s.send(f'properties3 "{tag}" --values')
                pids = {int(r["pid"]): r for r in answer.records if r.kind == "property"}
                canonical = int(pids[1]["value"])
                with self.subTest(tag=tag, canonical=canonical):
                    has_range = EU_LOW in pids and EU_HIGH in pids
                    self.assertEqual(has_range, canonical in NUMERIC_TYPES, answer)
        self.assertEqual(s.process.returncode, 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
