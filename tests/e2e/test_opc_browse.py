"""Browsing, item properties and group-less item IO of OpcFixtureServer.exe through the
OpcClient's browse, position, ids, itemid, accesspaths, browse3, properties, properties3
and itemio commands, over the fixture's branch "Browse" in insertion order."""
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools" / "wine"))
import winetest  # noqa: E402
from opc_fixture_case import BOUND, PROGID, SETTINGS_KEY, OpcFixtureCase  # noqa: E402
from opcinteractive import OpcInteractive  # noqa: E402

LIST_COLLECTIONS = 1

S_OK, S_FALSE, E_FAIL, E_INVALIDARG = 0, 1, 0x80004005, 0x80070057
OPC_E_BADTYPE, OPC_E_UNKNOWNITEMID, OPC_E_INVALIDITEMID = 0xC0040004, 0xC0040007, 0xC0040008
OPC_E_BADRIGHTS, OPC_E_INVALID_PID, OPC_E_INVALIDCONTINUATIONPOINT = 0xC0040006, 0xC0040203, 0xC0040403
NOT_ADDABLE, TRANSACTION_TIMEOUT = 0xC0048004, 0xC0048001
CONTINUATION_POINT_CAPACITY = 1000
DEFAULT_SYNC_TRANSACTION_TIMEOUT = 30000
ISITEM, HASCHILDREN = 2, 1


class OpcBrowseTest(OpcFixtureCase):
    fixture_settings = {"NodeCollectionType": LIST_COLLECTIONS}


    def session(self):
        return OpcInteractive(self.client_program, PROGID, BOUND)

    @staticmethod
    def names(answer):
        return [item["name"] for item in answer.items]

    def test_browse_position_and_item_ids(self):
        with self.session() as s:
            def position(*words):
                return s.send("position " + " ".join(f'"{w}"' for w in words)).call("ChangeBrowsePosition").hr

            def current():
                return s.send('itemid ""').call("GetItemID")["id"]

            self.assertEqual(position("up"), E_FAIL)
            self.assertEqual(current(), "")
            for failing in (("down", "Nothing"), ("down", "I4"), ("to", "I4"), ("to", "[bad"), ("4", "")):
                with self.subTest(failing=failing):
                    self.assertEqual(position(*failing), E_INVALIDARG)
                    self.assertEqual(current(), "")
            self.assertEqual(position("down", "Browse"), S_OK)
            for depth in range(1, 20):
                self.assertEqual(position("down", f"D{depth}"), S_OK)
            self.assertEqual(position("down", "D20"), E_FAIL)
            self.assertEqual(current(), "Browse." + ".".join(f"D{d}" for d in range(1, 20)))
            self.assertEqual(position("to", ""), S_OK)
            self.assertEqual(current(), "")
            chain = "Browse." + ".".join(f"D{d}" for d in range(1, 23))
            self.assertEqual(position("to", chain), S_OK)
            self.assertEqual(current(), chain)

            self.assertEqual(position("to", "Browse.Mixed"), S_OK)
            self.assertEqual(s.send("itemid X").call("GetItemID")["id"], "Browse.Mixed.X")
            self.assertEqual(s.send("itemid B2").call("GetItemID")["id"], "Browse.Mixed.B2")
            self.assertEqual(s.send("itemid I4").call("GetItemID")["id"], "I4")
            self.assertEqual(s.send("itemid Nothing").call("GetItemID").hr, E_INVALIDARG)
            paths = s.send("accesspaths I4")
            self.assertEqual((paths.call("BrowseAccessPaths").hr, paths.items), (S_FALSE, []))
            for bad in ("Browse.Mixed", "Nothing"):
                self.assertEqual(s.send(f"accesspaths {bad}").call("BrowseAccessPaths").hr, E_INVALIDARG)
        self.assertEqual(s.process.returncode, 0)

    def test_item_id_listings(self):
        with self.session() as s:
            s.send("position to Browse.Mixed")
            self.assertEqual(self.names(s.send('ids branch --filter "X*"')), ["X", "B2"])
            self.assertEqual(self.names(s.send('ids leaf --filter "X*"')), ["X"])
            self.assertEqual(s.send("ids 0").call("BrowseOPCItemIDs").hr, E_INVALIDARG)
            s.send("position to Browse.Tree")
            self.assertEqual(self.names(s.send("ids flat")),
                             ["Browse.Tree.a", "Browse.Tree.B.b", "Browse.Tree.B.C.c", "Browse.Tree.D.d"])
            s.send("position to Browse.Empty")
            empty = s.send("ids leaf --hold e")
            self.assertEqual(empty.call("BrowseOPCItemIDs").hr, S_FALSE)
            self.assertEqual(s.send("next e 1").call("Next").hr, S_FALSE)
            self.assertEqual(s.send("next e --reset").call("Reset").hr, S_OK)

            s.send('position to ""')
            ones = s.send('ids flat --filter "*L1"')
            self.assertEqual(self.names(ones), ["Browse.Mixed.L1"])
            self.assertEqual(self.names(s.send('ids flat --filter "*mixed.l1"')), ["Browse.Mixed.L1"])
            self.assertEqual(self.names(s.send("ids flat --type R8")), ["Analog"])
            rights3 = self.names(s.send("ids flat --rights 3"))
            rights1 = self.names(s.send("ids flat --rights 1"))
            self.assertNotIn("ReadOnly", rights3)
            self.assertIn("I4", rights1)
            flat = self.names(s.send("ids flat"))
            self.assertNotIn("Browse.Hidden.HiddenLeaf", flat)
            self.assertNotIn("Browse.Hidden.HiddenBranch.Under1", flat)

            # Next, Skip, Reset and Clone on a held enumerator.
            s.send("position to Browse.Three")
            s.send("ids leaf --hold t")
            self.assertEqual(s.send("next t 0").call("Next").hr, S_OK)
            two = s.send("next t 2")
            self.assertEqual(self.names(two), ["T1", "T2"])
            s.send("next t --clone c")
            self.assertEqual(self.names(s.send("next c 5")), ["T3"])
            self.assertEqual(s.send("next t 5").call("Next")["fetched"], "1")
            self.assertEqual(s.send("next t 1").call("Next").hr, S_FALSE)
            self.assertEqual(s.send("next t --reset").call("Reset").hr, S_OK)
            self.assertEqual(s.send("next t --skip 2").call("Skip").hr, S_OK)
            self.assertEqual(self.names(s.send("next t 1")), ["T3"])

            # Every flat ID of the browse branch and the root leaves validates.
            s.send("addgroup v")
            ids = [i for i in flat if not i.startswith("Bench.")]
            validated = s.send("validate v " + " ".join(f'"{i}"' for i in ids))
            self.assertEqual(len(validated.items), len(ids), validated)
            for item in validated.items:
                self.assertNotIn(item.hr, (OPC_E_UNKNOWNITEMID, OPC_E_INVALIDITEMID), validated)
        self.assertEqual(s.process.returncode, 0)

    def test_browse3_pages_and_continuation_points(self):
        with self.session() as s:
            mixed = s.send("browse3 Browse.Mixed")
            rows = [(i["name"], int(i["flags"]), i["itemid"]) for i in mixed.items]
            self.assertEqual(rows, [("L1", ISITEM, "Browse.Mixed.L1"), ("X", ISITEM | HASCHILDREN, "Browse.Mixed.X"),
                                    ("B2", 0, "Browse.Mixed.B2")], mixed)
            self.assertEqual(self.names(s.send("browse3 Browse.Mixed --branches")), ["X", "B2"])
            self.assertEqual(self.names(s.send("browse3 Browse.Mixed --items")), ["L1", "X"])
            self.assertEqual(self.names(s.send("browse3 Browse.Hidden")), ["Shown1"])
            self.assertEqual(self.names(s.send('browse3 Browse.Mixed --name "x*"')), [])
            self.assertEqual(self.names(s.send("browse3 Browse.Mixed --vendor V")), ["L1", "X", "B2"])
            not_addable = s.send('browse3 "" --items --name NotAddable')
            self.assertEqual(not_addable.items[0]["itemid"], "", not_addable)

            two = s.send("browse3 Browse.Two --page 2 --once")
            self.assertEqual((self.names(two), two.call("Browse")["cp"]), (["A1", "A2"], ""))
            first = s.send("browse3 Browse.Three --page 2 --once")
            token = first.call("Browse")["cp"]
            self.assertNotEqual(token, "")
            rest = s.send(f"browse3 Browse.Three --page 2 --once --cp {token}")
            self.assertEqual((self.names(rest), rest.call("Browse")["cp"]), (["T3"], ""))
            self.assertEqual(s.send(f"browse3 Browse.Three --page 2 --once --cp {token}").call("Browse").hr,
                             OPC_E_INVALIDCONTINUATIONPOINT)
            self.assertEqual(s.send("browse3 Browse.Three --page 2 --once --cp forged").call("Browse").hr,
                             OPC_E_INVALIDCONTINUATIONPOINT)
            other = s.send("browse3 Browse.Three --page 2 --once").call("Browse")["cp"]
            self.assertEqual(s.send(f"browse3 Browse.Two --page 2 --once --cp {other}").call("Browse").hr,
                             OPC_E_INVALIDCONTINUATIONPOINT)
            leaves = s.send("browse3 Browse.Three --items --page 1 --once").call("Browse")["cp"]
            self.assertEqual(s.send(f"browse3 Browse.Three --branches --page 1 --once --cp {leaves}").call("Browse").hr,
                             E_INVALIDARG)
            with self.session() as t:
                self.assertEqual(t.send(f"browse3 Browse.Three --page 2 --once --cp {other}").call("Browse").hr,
                                 OPC_E_INVALIDCONTINUATIONPOINT)
            followed = s.send("browse3 Browse.Three --page 1")
            self.assertEqual(self.names(followed), ["T1", "T2", "T3"])
            self.assertEqual(self.names(s.send("browse3 Browse.Three --page 0xFFFFFFFF")), ["T1", "T2", "T3"])
            self.assertEqual(s.send("browse3 Browse.Nothing").call("Browse").hr, OPC_E_UNKNOWNITEMID)
            self.assertEqual(s.send('browse3 "[bad"').call("Browse").hr, OPC_E_INVALIDITEMID)

            analog = s.send('browse3 "" --items --name Analog --props all --values')
            self.assertEqual(analog.items[0]["props"], "13", analog)
            self.assertEqual(s.send('browse3 "" --items --name Text --props all').items[0]["props"], "11")
            asked = s.send('browse3 "" --items --name I4 --props 1,9999')
            self.assertEqual(asked.call("Browse").hr, S_FALSE)
            self.assertEqual(asked.items[0].hr, S_FALSE)
            self.assertEqual([r.hr for r in asked.records if r.kind == "property"], [S_OK, OPC_E_INVALID_PID])
        self.assertEqual(s.process.returncode, 0)

    def test_the_oldest_continuation_point_is_evicted(self):
        with self.session() as s:
            tokens = [s.send("browse3 Browse.Three --page 2 --once").call("Browse")["cp"]
                      for _ in range(CONTINUATION_POINT_CAPACITY + 1)]
            self.assertEqual(len(set(tokens)), len(tokens), "no token issued twice")
            self.assertEqual(s.send(f"browse3 Browse.Three --page 2 --once --cp {tokens[0]}").call("Browse").hr,
                             OPC_E_INVALIDCONTINUATIONPOINT)
            self.assertEqual(self.names(s.send(f"browse3 Browse.Three --page 2 --once --cp {tokens[1]}")), ["T3"])
        self.assertEqual(s.process.returncode, 0)

    def test_an_item_io_read_past_the_transaction_timeout(self):
        # The fixture's "Slow" leaf answers a device read after 2 s.
        winetest.reg_set(SETTINGS_KEY, "SyncTransactionTimeout", 200, "REG_DWORD")
        try:
            with OpcInteractive.connected(self.client_program, PROGID, BOUND) as s:
                started = time.monotonic()
                read = s.send("itemio read I4 Slow --maxage 0")
                self.assertLess(time.monotonic() - started, 1.5)
                self.assertEqual(read.call("Read").hr, S_FALSE, read)
                self.assertEqual([i.hr for i in read.items], [S_OK, TRANSACTION_TIMEOUT], read)
                self.assertEqual(s.send("itemio read I4").items[0].hr, S_OK, "the next call is fine")
            self.assertEqual(s.process.returncode, 0)
        finally:
            winetest.reg_set(SETTINGS_KEY, "SyncTransactionTimeout", DEFAULT_SYNC_TRANSACTION_TIMEOUT, "REG_DWORD")

    def test_properties_and_item_io(self):
        with self.session() as s:
            listed = s.send("properties I4")
            self.assertEqual(listed.call("QueryAvailableProperties").hr, S_OK)
            available = {int(i["pid"]): (int(i["vt"]), i["name"]) for i in listed.items[:int(
                listed.call("QueryAvailableProperties")["count"])]}
            self.assertEqual(available[2][0], 0, listed)
            self.assertEqual(available[1], (2, "Item Canonical Data Type"), listed)
            self.assertEqual(listed.call("LookupItemIDs").hr, S_FALSE)
            unknown = s.send("properties Nothing")
            self.assertEqual(unknown.call("QueryAvailableProperties").hr, OPC_E_UNKNOWNITEMID)
            self.assertEqual(unknown.call("QueryAvailableProperties")["count"], "0")
            self.assertEqual(s.send('properties3 I4 Nothing "[bad"').call("GetProperties").hr, S_FALSE)

            read = s.send('itemio read Counter Nothing "[bad" NotAddable WriteOnly')
            self.assertEqual(read.call("Read").hr, S_FALSE, read)
            self.assertEqual([i.hr for i in read.items],
                             [S_OK, OPC_E_UNKNOWNITEMID, OPC_E_INVALIDITEMID, NOT_ADDABLE, OPC_E_BADRIGHTS], read)
            before = int(read.items[0]["value"])
            again = s.send("itemio read Counter --maxage 0xFFFFFFFF")
            self.assertGreater(int(again.items[0]["value"]), before, again)

            written = s.send("itemio write I4=77:I4 --quality 0xC0")
            self.assertEqual(written.call("WriteVQT").hr, S_OK, written)
            self.assertEqual(s.send("itemio read I4").items[0]["value"], "77")
            values = s.send("properties I4 2,3")
            self.assertEqual(values.call("GetItemProperties").hr, S_OK, values)
            self.assertIn("value=77", values.lines[1], values)
            self.assertEqual(s.send("itemio write ReadOnly=5:I4").items[0].hr, OPC_E_BADRIGHTS)
            self.assertEqual(s.send("itemio write I4=abc").items[0].hr, OPC_E_BADTYPE)
            self.assertEqual(s.send("itemio read ReadOnly").items[0]["value"], "1")
            status = winetest.run([self.client_program, PROGID, "status"], timeout=BOUND)
            self.assertIn("GroupCount: 0", status.stdout)
        self.assertEqual(s.process.returncode, 0)

    def test_one_shot_commands(self):
        result = winetest.run([self.client_program, PROGID, "browse3", "Browse.Two"], timeout=BOUND)
        self.assertIn("Browse 0x00000000 count=2", result.stdout, result.stdout + result.stderr)
        self.assertEqual(result.returncode, 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
