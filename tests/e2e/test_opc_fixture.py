"""The test server OpcFixtureServer.exe registers like the product and serves its fixed
tree; the interactive OpcClient drives one connection through groups, items and
synchronous reads and writes."""
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools" / "wine"))
import winetest  # noqa: E402
from opcinteractive import OpcInteractive  # noqa: E402
from opc_fixture_case import BOUND, PROGID, OpcFixtureCase  # noqa: E402

CLSID = "{3F6D2A91-7C4E-4B1F-9A83-52E7C0D14B68}"
GOOD = 0xC0


class OpcFixtureTest(OpcFixtureCase):
    def test_registration_names_the_program_under_its_own_class(self):
        self.assertEqual(winetest.reg_default(rf"HKCR\{PROGID}\CLSID", timeout=BOUND), CLSID)
        server = winetest.reg_default(rf"HKCR\CLSID\{CLSID}\LocalServer32", timeout=BOUND)
        self.assertIn("OpcFixtureServer.exe", server or "")
        result = winetest.run([self.client_program, PROGID, "status"], timeout=BOUND)
        self.assertIn("ServerState: RUNNING (1)", result.stdout, result.stdout + result.stderr)

    def test_a_group_reads_and_writes_the_42_item(self):
        with OpcInteractive(self.client_program, PROGID, BOUND) as session:
            added = session.send("addgroup g1 rate=1000")
            self.assertEqual(added.call("AddGroup").hr, 0, added)
            self.assertEqual(added.call("AddGroup")["label"], "g1")
            self.assertEqual(added.call("AddGroup")["rate"], "1000")

            items = session.send("additems g1 I4")
            self.assertEqual(items.call("AddItems").hr, 0, items)
            self.assertEqual(items.items[0].hr, 0)
            self.assertEqual(items.items[0]["vt"], "3")
            self.assertEqual(items.items[0]["id"], "I4")
            handle = items.items[0]["server"]

            for source in ("cache", "device"):
                with self.subTest(source=source):
                    read = session.send(f"read g1 {source} I4")
                    self.assertEqual(read.call("Read").hr, 0, read)
                    item = read.items[0]
                    self.assertEqual((item.hr, int(item["quality"], 16), item["vt"], item["value"]),
                                     (0, GOOD, "3", "42"), read)

            written = session.send("write g1 I4 I4:7")
            self.assertEqual(written.call("Write").hr, 0, written)
            self.assertEqual(written.items[0].hr, 0, written)
            read = session.send(f"read g1 device #{handle}")
            self.assertEqual((read.items[0].hr, read.items[0]["value"]), (0, "7"), read)

            removed = session.send("removegroup g1")
            self.assertEqual(removed.call("RemoveGroup").hr, 0, removed)
            unknown = session.send("read g1 cache I4")
            self.assertTrue(unknown.errors, unknown)
        self.assertEqual(session.process.returncode, 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
