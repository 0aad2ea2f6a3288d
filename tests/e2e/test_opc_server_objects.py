"""The server, group and item objects seen by a real OPC client through COM: the
interactive OpcClient drives OpcFixtureServer.exe (and MBus.exe without a configuration) through
AddGroup, names, item management, synchronous reads and writes, the transaction timeout,
status and error texts, group state, the group enumerator and RemoveGroup."""
import datetime
import re
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools" / "wine"))
import winetest  # noqa: E402
from opcinteractive import OpcInteractive  # noqa: E402
from opc_fixture_case import BOUND, PROGID, SETTINGS_KEY, OpcFixtureCase  # noqa: E402

S_OK, S_FALSE = 0x0, 0x1
E_FAIL, E_INVALIDARG, E_NOINTERFACE = 0x80004005, 0x80070057, 0x80004002
OPC_S_UNSUPPORTEDRATE, OPC_S_INUSE = 0x0004000D, 0x0004000F
OPC_E_INVALIDHANDLE, OPC_E_BADTYPE, OPC_E_BADRIGHTS = 0xC0040001, 0xC0040004, 0xC0040006
OPC_E_UNKNOWNITEMID, OPC_E_INVALIDITEMID, OPC_E_DUPLICATENAME = 0xC0040007, 0xC0040008, 0xC004000C
QEL_TRANSACTION_TIMEOUT, QEL_LEAF_NOT_ADDABLE = 0xC0048001, 0xC0048004
VT_EMPTY, VT_I4, VT_R8, VT_BSTR = "0", "3", "5", "8"
GOOD, BAD_QUALITY_18, OUT_OF_SERVICE = 0xC0, 0x18, 0x1C
HOUR = 3600000
UNNAMED = re.compile(r"^@@\{[0-9A-Fa-f-]{36}\}\\(\d+)$")


def quality(item):
    return int(item["quality"], 16)


def parse_time(text):
    return datetime.datetime.strptime(text, "%Y-%m-%dT%H:%M:%S.%fZ").replace(tzinfo=datetime.timezone.utc)


class ServerObjectsTest(OpcFixtureCase):
    def session(self):
        return OpcInteractive(self.client_program, PROGID, BOUND)

    def call(self, session, command, method, expected_hr):
        answer = session.send(command)
        self.assertEqual(answer.call(method).hr, expected_hr, f"{command}:\n{answer}")
        return answer

    def item_hrs(self, answer):
        return [item.hr for item in answer.items]

    def group_count(self, session):
        return int(self.call(session, "status", "GetStatus", S_OK).call("GetStatus")["groups"])

    def added(self, session, group, item):
        """The server handle of one item added to the group."""
        answer = self.call(session, f"additems {group} {item}", "AddItems", S_OK)
        return answer.items[0]["server"]

    def test_add_group_revises_rates_and_refuses_bad_deadbands_and_interfaces(self):
        cases = [  # AddGroup arguments, result, revised rate (None: no group)
            ("rate=0", OPC_S_UNSUPPORTEDRATE, "50"),
            ("rate=3", OPC_S_UNSUPPORTEDRATE, "5"),
            ("rate=5", S_OK, "5"),
            ("rate=1000", S_OK, "1000"),
            ("rate=0xFFFFFFFF", S_OK, "4294967295"),
            ("deadband=100.5", E_INVALIDARG, None),
            ("deadband=-0.1", E_INVALIDARG, None),
            ("deadband=nan", E_INVALIDARG, None),
            ("riid=IDataObject", E_NOINTERFACE, None),
        ]
        with self.session() as session:
            for n, (arguments, hr, rate) in enumerate(cases):
                with self.subTest(arguments):
                    added = self.call(session, f"addgroup g{n} {arguments}", "AddGroup", hr).call("AddGroup")
                    if rate is not None:
                        self.assertEqual(added["rate"], rate)
                    else:
                        self.assertEqual(added["server"], "0")
            self.assertEqual(self.group_count(session), sum(rate is not None for _, _, rate in cases))

    def test_group_names(self):
        with self.session() as session:
            for name, hr in (("a", S_OK), ("a", OPC_E_DUPLICATENAME), ("A", S_OK)):
                self.call(session, f"addgroup {name} label=added{name}{hr}", "AddGroup", hr)
            unnamed = [self.call(session, 'addgroup ""', "AddGroup", S_OK).call("AddGroup")["label"] for _ in range(2)]
            self.assertEqual([UNNAMED.match(name).group(1) for name in unnamed], ["1", "2"], unnamed)
            for new_name, hr in (("a", OPC_E_DUPLICATENAME), ('""', E_INVALIDARG), ("renamed", S_OK)):
                with self.subTest(setname=new_name):
                    self.call(session, f"setname addedA0 {new_name}", "SetName", hr)
            self.call(session, f'removegroup "{unnamed[1]}"', "RemoveGroup", S_OK)
            zero = UNNAMED.sub(lambda m: m.group(0)[: -len(m.group(1))] + "0", unnamed[0])
            for name, hr in (("a", S_OK), ("renamed", S_OK), ("A", E_INVALIDARG), ("unknown", E_INVALIDARG),
                             (unnamed[1], E_INVALIDARG), (zero, E_INVALIDARG)):
                with self.subTest(getgroup=name):
                    self.call(session, f'getgroup "{name}" label=found{name}', "GetGroupByName", hr)

    def test_add_and_validate_items_report_each_item(self):
        items = ["I4", "NoSuchItem", "Area", "NotAddable", "I4:I8", "I4:BSTR", "UnknownChannel"]
        added = [S_OK, OPC_E_UNKNOWNITEMID, OPC_E_INVALIDITEMID, QEL_LEAF_NOT_ADDABLE, OPC_E_BADTYPE, S_OK, E_FAIL]
        validated = added[:-1] + [S_OK]
        with self.session() as session:
            self.call(session, "addgroup v", "AddGroup", S_OK)
            answer = self.call(session, "validate v " + " ".join(items), "ValidateItems", S_FALSE)
            self.assertEqual(self.item_hrs(answer), validated, answer)
            self.call(session, "items v", "CreateEnumerator", S_FALSE)

            self.call(session, "addgroup g", "AddGroup", S_OK)
            answer = self.call(session, "additems g " + " ".join(items), "AddItems", S_FALSE)
            self.assertEqual(self.item_hrs(answer), added, answer)
            for item, hr in zip(answer.items, added):
                with self.subTest(item=item["id"]):
                    if hr == S_OK:
                        self.assertNotEqual(item["server"], "0")
                    else:
                        self.assertEqual((item["server"], item["vt"], item["rights"]), ("0", "0", "0x0"))
            listed = self.call(session, "items g", "CreateEnumerator", S_OK)
            self.assertEqual([item["id"] for item in listed.items], ["I4", "I4"], listed)
            self.call(session, "additems g", "AddItems", E_INVALIDARG)

    def test_per_handle_methods_take_only_the_groups_live_handles(self):
        with self.session() as session:
            self.call(session, "addgroup g", "AddGroup", S_OK)
            self.call(session, "addgroup other", "AddGroup", S_OK)
            removed = self.added(session, "g", "Flag")
            self.call(session, f"removeitems g #{removed}", "RemoveItems", S_OK)
            foreign = self.added(session, "other", "I4")
            bad = f"#0 #{removed} #{foreign}"
            commands = [  # a fresh good item {h} first, then the bad handles
                ("RemoveItems", "removeitems g #{h} " + bad),
                ("SetActiveState", "active g 0 #{h} " + bad),
                ("SetClientHandles", "clienthandles g #{h}:77 " + bad.replace(" ", ":77 ") + ":77"),
                ("SetDatatypes", "datatypes g #{h}:R8 " + bad.replace(" ", ":R8 ") + ":R8"),
            ]
            for method, command in commands:
                with self.subTest(method):
                    answer = self.call(session, command.format(h=self.added(session, "g", "I4")), method, S_FALSE)
                    self.assertEqual(self.item_hrs(answer), [S_OK] + [OPC_E_INVALIDHANDLE] * 3, answer)

            typed = self.added(session, "g", "I4")
            for requested, hr, vt, value in (("BSTR", S_OK, VT_BSTR, "42"), ("I8", OPC_E_BADTYPE, VT_BSTR, "42"),
                                             ("EMPTY", S_OK, VT_I4, "42")):
                with self.subTest(datatype=requested):
                    answer = self.call(session, f"datatypes g #{typed}:{requested}", "SetDatatypes",
                                       S_OK if hr == S_OK else S_FALSE)
                    self.assertEqual(self.item_hrs(answer), [hr])
                    read = self.call(session, f"read g device #{typed}", "Read", S_OK)
                    self.assertEqual((read.items[0]["vt"], read.items[0]["value"]), (vt, value), read)

            self.call(session, "addgroup analog", "AddGroup", S_OK)
            self.call(session, "items analog", "CreateEnumerator", S_FALSE)
            self.added(session, "analog", "Analog")
            listed = self.call(session, "items analog", "CreateEnumerator", S_OK).items
            self.assertEqual((listed[0]["vt"], listed[0]["eutype"], listed[0]["eu"]), (VT_R8, "1", "[0,100]"))

    def test_reads_from_cache_device_and_by_age(self):
        with self.session() as session:
            self.call(session, f"addgroup g rate={HOUR}", "AddGroup", S_OK)
            self.call(session, f"addgroup idle active=0 rate={HOUR}", "AddGroup", S_OK)
            self.call(session, "additems g I4 WriteOnly Quality18 Counter", "AddItems", S_OK)
            inactive = self.call(session, "additems g I4 Counter active=0", "AddItems", S_OK).items
            idle = self.added(session, "idle", "I4")
            cases = [  # read, items, result, (error, quality, vt, value) per item
                ("read g cache", "I4", S_OK, [(S_OK, GOOD, VT_I4, "42")]),
                ("read g cache", f"#{inactive[0]['server']}", S_OK, [(S_OK, OUT_OF_SERVICE, VT_EMPTY, "")]),
                ("read idle cache", f"#{idle}", S_OK, [(S_OK, OUT_OF_SERVICE, VT_EMPTY, "")]),
                ("read idle device", f"#{idle}", S_OK, [(S_OK, GOOD, VT_I4, "42")]),
                ("read g device", "WriteOnly", S_FALSE, [(OPC_E_BADRIGHTS, None, None, None)]),
                ("read g cache", "WriteOnly I4", S_FALSE, [(OPC_E_BADRIGHTS, None, None, None),
                                                           (S_OK, GOOD, VT_I4, "42")]),
                ("read g device", "Quality18", S_OK, [(S_OK, BAD_QUALITY_18, VT_EMPTY, "")]),
                ("readmaxage g 0", "Quality18", S_OK, [(S_OK, BAD_QUALITY_18, VT_I4, "18")]),
            ]
            for command, items, hr, expected in cases:
                with self.subTest(command=command, items=items):
                    method = "ReadMaxAge" if command.startswith("readmaxage") else "Read"
                    answer = self.call(session, f"{command} {items}", method, hr)
                    for item, (error, q, vt, value) in zip(answer.items, expected):
                        self.assertEqual(item.hr, error, answer)
                        if q is not None:
                            self.assertEqual((quality(item), item["vt"], item["value"]), (q, vt, value), answer)
            self.call(session, "read g 3 I4", "Read", E_INVALIDARG)

            def counter(command, method="Read"):
                return int(self.call(session, command, method, S_OK).items[0]["value"])

            # The active counter's cache holds what the scan read; client device reads pass it by.
            cached = self.call(session, "read g cache Counter", "Read", S_OK).items[0].line
            first = counter("read g device Counter")
            self.assertEqual(counter("read g device Counter"), first + 1)
            self.assertEqual(self.call(session, "read g cache Counter", "Read", S_OK).items[0].line, cached)
            # The inactive counter has taken up no value: any age reads the device.
            unscanned = f"#{inactive[1]['server']}"
            self.assertEqual(counter(f"readmaxage g 0 {unscanned}", "ReadMaxAge"), first + 2)
            self.assertEqual(counter(f"readmaxage g 0xFFFFFFFF {unscanned}", "ReadMaxAge"), first + 3)

    def test_writes_and_writes_with_quality_and_time(self):
        with self.session() as session:
            self.call(session, "addgroup w", "AddGroup", S_OK)
            self.call(session, "additems w I4 ReadOnly", "AddItems", S_OK)
            for command, error in (("write w I4 I4:7", S_OK), ("write w ReadOnly I4:7", OPC_E_BADRIGHTS),
                                   ("write w I4 BSTR:abc", OPC_E_BADTYPE)):
                with self.subTest(command):
                    answer = self.call(session, command, "Write", S_OK if error == S_OK else S_FALSE)
                    self.assertEqual(self.item_hrs(answer), [error])
            read = self.call(session, "read w device I4", "Read", S_OK).items[0]
            self.assertEqual((read["value"], quality(read)), ("7", GOOD))
            now = datetime.datetime.now(datetime.timezone.utc)
            self.assertLess(abs((parse_time(read["time"]) - now).total_seconds()), 60, read)

            stamp = "2024-01-02T03:04:05.000Z"
            for value, stamp_given in (("8", "-"), ("9", stamp)):
                with self.subTest(time=stamp_given):
                    self.call(session, f"writevqt w I4 I4:{value} 0x40 {stamp_given}", "WriteVQT", S_OK)
                    read = self.call(session, "read w device I4", "Read", S_OK).items[0]
                    self.assertEqual((read["value"], quality(read)), (value, 0x40), read)
                    if stamp_given == stamp:
                        self.assertEqual(read["time"], stamp)
                    else:
                        self.assertNotEqual(read["time"], stamp)

    def test_a_transaction_past_its_timeout_is_cancelled_and_the_next_call_is_fine(self):
        winetest.reg_set(SETTINGS_KEY, "SyncTransactionTimeout", 200, "REG_DWORD")
        try:
            with self.session() as session:
                self.call(session, f"addgroup s active=0 rate={HOUR}", "AddGroup", S_OK)
                self.call(session, "additems s I4 Slow", "AddItems", S_OK)
                for command, method in (("read s device I4 Slow", "Read"), ("write s I4 I4:7 Slow I4:1", "Write")):
                    with self.subTest(method):
                        started = time.monotonic()
                        answer = self.call(session, command, method, S_FALSE)
                        self.assertLess(time.monotonic() - started, 1.0)
                        self.assertEqual(self.item_hrs(answer), [S_OK, QEL_TRANSACTION_TIMEOUT], answer)
                        if method == "Read":
                            slow = answer.items[1]
                            self.assertEqual((slow["vt"], quality(slow)), (VT_EMPTY, 0), answer)
                            self.assertEqual(answer.items[0]["value"], "42")
                    read = self.call(session, "read s device I4", "Read", S_OK)
                    self.assertEqual(self.item_hrs(read), [S_OK])
        finally:
            winetest.reg_set(SETTINGS_KEY, "SyncTransactionTimeout", 30000, "REG_DWORD")

    def test_status_error_texts_and_group_state(self):
        texts = {QEL_TRANSACTION_TIMEOUT: "QELCore: The transaction timed out.",
                 QEL_LEAF_NOT_ADDABLE: "QELCore: Leaf is not addable."}
        with self.session() as session:
            status = self.call(session, "status", "GetStatus", S_OK).call("GetStatus")
            self.assertEqual((status["state"], status["groups"]), ("1", "0"), status)
            self.assertLessEqual(parse_time(status["start"]), parse_time(status["current"]))
            self.assertRegex(status["version"], r"^\d+\.\d+\.\d+$")
            for code, text in texts.items():
                for command in [f"errorstring {code:#x} lcid={lcid:#x}" for lcid in (0x800, 0x409, 0x407, 0)] + \
                               [f"commonerror {code:#x}"]:
                    with self.subTest(command):
                        self.assertEqual(self.call(session, command, "GetErrorString", S_OK).call("GetErrorString")["text"],
                                         text)

            self.call(session, "addgroup g rate=1000", "AddGroup", S_OK)
            self.assertEqual(self.call(session, "setstate g rate=0", "SetState", OPC_S_UNSUPPORTEDRATE)
                             .call("SetState")["rate"], "50")
            self.call(session, "setstate g deadband=100.5 rate=2000", "SetState", E_INVALIDARG)
            state = self.call(session, "getstate g", "GetState", S_OK).call("GetState")
            self.assertEqual((state["rate"], state["deadband"]), ("50", "0"), state)
            kept = self.call(session, "keepalive g 40", "SetKeepAlive", OPC_S_UNSUPPORTEDRATE)
            self.assertEqual((kept.call("SetKeepAlive")["revised"], kept.call("GetKeepAlive")["keepalive"]),
                             ("100", "100"), kept)

    def test_group_enumerator_lists_the_clients_groups(self):
        with self.session() as session:
            self.call(session, "groups", "CreateGroupEnumerator", S_FALSE)
            names = ["one", "two", "three"]
            for name in names:
                self.call(session, f"addgroup {name}", "AddGroup", S_OK)
            cases = [("scope=0", E_INVALIDARG), ("scope=7", E_INVALIDARG), ("scope=2", S_FALSE),
                     ("scope=5", S_FALSE), ("riid=IOPCItemMgt", E_NOINTERFACE)]
            for scope in (1, 3, 4, 6):
                cases += [(f"scope={scope}", S_OK), (f"scope={scope} riid=IEnumUnknown", S_OK)]
            for arguments, hr in cases:
                with self.subTest(arguments):
                    answer = self.call(session, f"groups {arguments}", "CreateGroupEnumerator", hr)
                    if hr == S_OK:
                        self.assertEqual(sorted(g["name"] for g in answer.groups), sorted(names), answer)
            paged = session.send("groups next=2")
            self.assertEqual([(r.hr, r["fetched"]) for r in paged.records if r.kind == "Next"],
                             [(S_OK, "2"), (S_FALSE, "1")], paged)

    def test_remove_group_while_held_and_forced(self):
        with self.session() as session:
            self.assertEqual(self.group_count(session), 0)
            for name in ("held", "forced"):
                self.call(session, f"addgroup {name}", "AddGroup", S_OK)
                self.call(session, f"getgroup {name} label={name}2", "GetGroupByName", S_OK)
            self.assertEqual(self.group_count(session), 2)
            held = session.send("getstate held2").call("GetState")["server"]
            # The session's own label goes first; the other reference keeps the object.
            self.call(session, "removegroup held", "RemoveGroup", OPC_S_INUSE)
            self.assertEqual(self.group_count(session), 1)
            self.call(session, "setname held2 again", "SetName", E_FAIL)
            self.call(session, "keepalive held2", "GetKeepAlive", S_OK)
            self.call(session, f"removegroup #{held}", "RemoveGroup", OPC_E_INVALIDHANDLE)
            self.call(session, "removegroup forced force=1", "RemoveGroup", S_OK)
            self.assertEqual(self.group_count(session), 0)
            self.call(session, "removegroup #12345", "RemoveGroup", OPC_E_INVALIDHANDLE)
        self.assertEqual(session.process.returncode, 0)


class MBusServerObjectsTest(unittest.TestCase):
    """MBus.exe without a configuration file, so with an empty address space: status, an
    empty group, an unknown ID, and it ends once its client has gone."""

    MBUS_KEY = r"HKLM\SOFTWARE\Zantrel\Vexmor Server"

    @classmethod
    def setUpClass(cls):
        winetest.copy_server_for_client(cls, "MBus.exe", "mbus objects ")
        winetest.reg_delete_key(cls.MBUS_KEY)
        if winetest.exit_code([cls.program, "/RegServer"], timeout=BOUND) != 0:
            raise AssertionError("MBus.exe /RegServer failed")
        winetest.reg_set(cls.MBUS_KEY, "IdleTimeToShutdown", 0, "REG_DWORD")

    @classmethod
    def tearDownClass(cls):
        winetest.reg_delete_key(cls.MBUS_KEY)
        cls.server.close(timeout=BOUND)

    def test_status_groups_and_an_unknown_item_then_idle_exit(self):
        with OpcInteractive(self.client_program, "Zantrel.MBus", BOUND) as session:
            status = session.send("status").call("GetStatus")
            self.assertEqual((status.hr, status["groups"]), (S_OK, "0"), status)
            added = session.send("addgroup g")
            self.assertEqual(added.call("AddGroup").hr, S_OK, added)
            items = session.send("additems g Meter1.Energy")
            self.assertEqual((items.call("AddItems").hr, [i.hr for i in items.items]),
                             (S_FALSE, [OPC_E_UNKNOWNITEMID]), items)
            self.assertEqual(session.send("status").call("GetStatus")["groups"], "1")
        self.assertEqual(session.process.returncode, 0)
        winetest.wait_for(lambda: not winetest.processes_of(self.scratch), BOUND, interval=0.1,
                          what="MBus.exe to end once idle")


if __name__ == "__main__":
    unittest.main(verbosity=2)
