"""Subscriptions and asynchronous IO end to end: OpcClient.exe (an MTA client with its
own IOPCDataCallback sinks, through the proxy DLL) against OpcFixtureServer.exe. Data
changes, keep-alives, deadbands, asynchronous reads, writes, refreshes and cancels, a
client whose sink blocks beside another client, clients that release the server inside
a callback, and the `subscribe` command."""
import datetime
import os
import signal
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools" / "wine"))
import winetest  # noqa: E402
from opc_fixture_case import BOUND, PROGID, SETTINGS_KEY, OpcFixtureCase  # noqa: E402
from opcinteractive import OpcInteractive, callbacks  # noqa: E402

S_FALSE = 1
E_FAIL = 0x80004005
E_INVALIDARG = 0x80070057
CONNECT_E_NOCONNECTION = 0x80040200
CONNECT_E_CANNOTCONNECT = 0x80040202
OPC_E_INVALIDHANDLE = 0xC0040001
OPC_E_BADRIGHTS = 0xC0040006
OPC_E_UNKNOWNITEMID = 0xC0040007
OPC_E_DEADBANDNOTSET = 0xC0040400
OPC_E_DEADBANDNOTSUPPORTED = 0xC0040401
NEVER = "1601-01-01T00:00:00.000Z"
IDLE_MILLISECONDS = 2000
SERVICE_NAME = "OpcFixtureServer"


def seconds(text):
    stamp = datetime.datetime.strptime(text, "%Y-%m-%dT%H:%M:%S.%fZ")
    return stamp.replace(tzinfo=datetime.timezone.utc).timestamp()


def arrival(record):
    return seconds(record["arrival"])


class Session(OpcInteractive):
    """The interactive client with the checks this test repeats."""

    def ok(self, command, method, hr=0):
        """The answer, after checking the call's result."""
        answer = self.send(command)
        self.test.assertEqual(answer.call(method).hr, hr, f"{command}: {answer}")
        return answer

    def take(self, group, count=1, wait=2000, cookie=None):
        extra = f" cookie={cookie}" if cookie else ""
        return callbacks(self.send(f"callbacks {group} count={count} wait={wait}{extra}"))

    def data(self, group, wait=2000, cookie=None):
        """The next data change with items (keep-alives skipped)."""
        for record in self.take(group, 1, wait, cookie):
            if record["method"] == "OnDataChange" and record["count"] != "0":
                return record
        return None


class OpcSubscriptionTest(OpcFixtureCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.client = cls.client_program


    def session(self):
        session = Session(self.client, PROGID, BOUND)
        session.test = self
        return session

    def test_data_changes_reach_every_sink_and_keep_alives_fill_the_quiet(self):
        with self.session() as s:
            s.ok("addgroup g active=0 rate=1000", "AddGroup")
            s.ok("additems g I4 Text Quality18 Analog Unwritten", "AddItems")
            self.assertEqual(s.ok("advise g", "Advise").call("Advise")["cookie"], "1")
            self.assertEqual(s.ok("advise g", "Advise").call("Advise")["cookie"], "2")
            started = time.time()
            s.ok("setstate g active=1", "SetState")
            first = s.data("g", cookie=1)
            self.assertIsNotNone(first)
            self.assertLess(arrival(first) - started, 0.5 + 0.25)  # 20 ms check plus process and load slack
            self.assertEqual((first["transid"], first["count"], int(first["quality"], 16)), ("0", "5", S_FALSE))
            by_vt = {e["client"]: e for e in first.entries}
            self.assertEqual(len(by_vt), 5)
            bad = [e for e in first.entries if int(e["quality"], 16) == 0x18]
            self.assertEqual(len(bad), 1)
            self.assertEqual(bad[0]["vt"], "0")  # no value under a bad quality
            # The leaf that never had a value: empty, quality bad, stamped at activation.
            unwritten = [e for e in first.entries if int(e["quality"], 16) == 0]
            self.assertEqual([e["vt"] for e in unwritten], ["0"])
            self.assertLess(abs(seconds(unwritten[0]["time"]) - started), 0.5)
            update = s.ok("status", "GetStatus").call("GetStatus")["update"]
            self.assertNotEqual(update, NEVER)
            self.assertLess(abs(seconds(update) - arrival(first)), 0.5)
            self.assertIsNotNone(s.data("g", cookie=2))  # the second sink got it too

            # Then only what changed; after Unadvise only the other sink.
            s.ok("write g I4 i4:7", "Write")
            change = s.data("g", cookie=1)
            self.assertEqual((change["count"], change.entries[0]["value"]), ("1", "7"))
            self.assertIsNotNone(s.data("g", cookie=2))
            s.ok("unadvise g 1", "Unadvise")
            s.ok("write g I4 i4:8", "Write")
            self.assertIsNotNone(s.data("g", cookie=2))
            # A bad quality is reported once, without a value.
            s.ok("writevqt g I4 i4:9 0x00 -", "WriteVQT")
            change = s.data("g", cookie=2)
            self.assertEqual((change.entries[0]["vt"], int(change["quality"], 16)), ("0", S_FALSE))
            s.ok("writevqt g I4 i4:10 0x00 -", "WriteVQT")
            self.assertIsNone(s.data("g", wait=1500, cookie=2))

            # Disabled: no data change, reads still complete; enabled: the difference.
            s.ok("setenable g 0", "SetEnable")
            self.assertEqual(s.ok("getenable g", "GetEnable").call("GetEnable")["enable"], "0")
            s.ok("write g I4 i4:11", "Write")
            s.ok("aread g 5 Text", "Read")
            records = s.take("g", 1, 2000, cookie=2)
            self.assertEqual([r["method"] for r in records], ["OnReadComplete"])
            self.assertIsNone(s.data("g", wait=1500, cookie=2))
            s.ok("setenable g 1", "SetEnable")
            change = s.data("g", cookie=2)
            self.assertEqual(change.entries[0]["value"], "11")

            # Keep-alive 1000 ms at rate 200: an empty data change about every second.
            s.ok("addgroup k rate=200", "AddGroup")
            s.ok("additems k Flag", "AddItems")
            s.ok("advise k", "Advise")
            self.assertIsNotNone(s.data("k"))
            self.assertEqual(s.ok("setkeepalive k 1000", "SetKeepAlive").call("SetKeepAlive")["revised"], "1000")
            # Values changing every 300 ms: data changes only, never a keep-alive between them.
            for value in (0, 1, 0, 1, 0, 1, 0, 1):
                s.ok(f"write k Flag bool:{value}", "Write")
                time.sleep(0.3)
            changes = s.take("k", 20, 300)
            self.assertGreaterEqual(len(changes), 7, changes)
            self.assertEqual([r for r in changes if r["count"] != "1"], [])
            s.ok("setenable k 0", "SetEnable")  # keep-alives go on while disabled
            alive = s.take("k", 3, 3800)
            self.assertGreaterEqual(len(alive), 3, alive)
            self.assertTrue(all(r["count"] == "0" and r["method"] == "OnDataChange" for r in alive))
            gaps = [arrival(b) - arrival(a) for a, b in zip(alive, alive[1:])]
            self.assertTrue(all(0.8 < gap < 1.4 for gap in gaps), gaps)
            # Inactive: none.
            s.ok("setstate k active=0", "SetState")
            s.take("k", 10, 100)
            self.assertEqual(s.take("k", 1, 1500), [])

    def test_deadbands(self):
        with self.session() as s:
            s.ok("addgroup d rate=100 deadband=10", "AddGroup")
            s.ok("additems d Analog", "AddItems")
            s.ok("advise d", "Advise")
            self.assertEqual(s.data("d").entries[0]["value"], "50")

            def step(value, reported, vqt=None):
                if vqt:
                    s.ok(f"writevqt d Analog r8:{value} {vqt} -", "WriteVQT")
                else:
                    s.ok(f"write d Analog r8:{value}", "Write")
                got = s.data("d", wait=800 if not reported else 2000)
                self.assertEqual(got is not None, reported, f"step to {value}")

            step(60, False)  # group 10 on EU 0..100: 10 is not more than 10
            step(60.5, True)
            step(50, True)
            s.ok("setdeadband d 5 Analog", "SetItemDeadband")
            step(56, True)  # the item's 5 in force
            s.ok("setstate d deadband=0", "SetState")
            s.ok("setdeadband d 10 Analog", "SetItemDeadband")
            step(20, True)
            step(25, False)
            step(31, True)
            s.ok("cleardeadband d Analog", "ClearItemDeadband")
            step(32, True)  # group 0 again
            s.ok("setstate d deadband=100", "SetState")
            step(33, True, vqt="0x40")  # a quality change counts whatever the deadband

            # Requested VT_BSTR on the analog leaf: the deadband still applies.
            s.ok("addgroup b rate=100 deadband=10", "AddGroup")
            s.ok("additems b Analog:BSTR", "AddItems")
            s.ok("advise b", "Advise")
            s.ok("write b Analog r8:50", "Write")
            s.data("b")
            s.take("b", 10, 300)
            s.ok("write b Analog r8:55", "Write")
            self.assertIsNone(s.data("b", wait=800))
            s.ok("write b Analog r8:61", "Write")
            self.assertEqual(s.data("b")["count"], "1")

            # No EU information: any change counts at group 50.
            s.ok("addgroup t rate=100 deadband=50", "AddGroup")
            s.ok("additems t Text Flag", "AddItems")
            s.ok("advise t", "Advise")
            self.assertEqual(s.data("t")["count"], "2")
            s.ok("write t Text bstr:abd Flag bool:0", "Write")
            self.assertEqual(s.data("t")["count"], "2")

            # The codes.
            codes = s.send("setdeadband t 50 Text")
            self.assertEqual((codes.call("SetItemDeadband").hr, codes.items[0].hr), (S_FALSE, OPC_E_DEADBANDNOTSUPPORTED))
            for value in ("150", "-1", "nan"):
                for item in ("Analog", "Text"):
                    group = "d" if item == "Analog" else "t"
                    answer = s.send(f"setdeadband {group} {value} {item}")
                    self.assertEqual(answer.items[0].hr, E_INVALIDARG, f"{value} {item}")
            for value in ("0", "100"):
                self.assertEqual(s.send(f"setdeadband d {value} Analog").items[0].hr, 0)
            s.ok("cleardeadband d Analog", "ClearItemDeadband")
            got = s.send("getdeadband d Analog")
            self.assertEqual((got.items[0].hr, got.items[0]["deadband"]), (OPC_E_DEADBANDNOTSET, "0"))
            self.assertEqual(s.send("cleardeadband d Analog").items[0].hr, OPC_E_DEADBANDNOTSET)
            self.assertEqual(s.send("getdeadband t Text").items[0].hr, OPC_E_DEADBANDNOTSUPPORTED)
            other = s.send("additems b Analog").items[0]["server"]
            s.ok(f"setdeadband b 7 #{other}", "SetItemDeadband")
            self.assertEqual(s.send(f"setdeadband d 20 #{other}").items[0].hr, OPC_E_INVALIDHANDLE)
            self.assertEqual(s.send(f"getdeadband b #{other}").items[0]["deadband"], "7")

    def test_asynchronous_io(self):
        with self.session() as s:
            s.ok("addgroup a rate=1000", "AddGroup")
            s.ok("additems a I4 ReadOnly Slow", "AddItems")
            # Without a sink: no connection, for all eight.
            for command, method in (("aread a 1 I4", "Read"), ("awrite a 1 I4 i4:1", "Write"),
                                    ("areadmaxage a 1 0 I4", "ReadMaxAge"), ("awritevqt a 1 I4 i4:1 - -", "WriteVQT"),
                                    ("refresh2 a cache 1", "Refresh2"), ("refreshmaxage a 0 1", "RefreshMaxAge"),
                                    ("setenable a 1", "SetEnable"), ("getenable a", "GetEnable")):
                answer = s.ok(command, method, CONNECT_E_NOCONNECTION)
                self.assertEqual(answer.items, [], command)
            self.assertEqual(s.send("getenable a").call("GetEnable")["enable"], "0")
            s.ok("unadvise a 0", "Unadvise", CONNECT_E_NOCONNECTION)
            s.ok("advise a sink=shutdown", "Advise", CONNECT_E_CANNOTCONNECT)
            s.ok("findpoint a IOPCShutdown", "FindConnectionPoint", CONNECT_E_NOCONNECTION)
            s.ok("query a IOPCDataCallback", "QueryInterface")
            # Advised after activation: the next data change carries every active item.
            s.ok("advise a", "Advise")
            first = s.take("a", 1, 3000)
            self.assertEqual([(r["method"], r["count"]) for r in first], [("OnDataChange", "3")])

            # After a callback the cache answers any age at once; age 0 waits for the slow device.
            for max_age, transid, low, high in (("4294967295", 16, 0.0, 1.0), ("0", 17, 1.5, 7.0)):
                started = time.time()
                s.ok(f"areadmaxage a {transid} {max_age} Slow", "ReadMaxAge")
                done = s.take("a", 1, 8000)
                self.assertEqual([(r["method"], r["transid"]) for r in done], [("OnReadComplete", str(transid))])
                self.assertTrue(low <= arrival(done[0]) - started < high, (max_age, arrival(done[0]) - started))

            read = s.ok("aread a 7 I4 #999", "Read", S_FALSE)
            self.assertEqual([i.hr for i in read.items], [0, OPC_E_INVALIDHANDLE])
            done = s.take("a")[0]
            self.assertEqual((done["method"], done["transid"], done["count"], done.hr),
                             ("OnReadComplete", "7", "1", S_FALSE))
            only_unknown = s.ok("aread a 8 #999", "Read", S_FALSE)
            s.ok(f"cancel2 a {only_unknown.call('Read')['cancel']}", "Cancel2", E_FAIL)
            write = s.ok("awrite a 9 ReadOnly i4:5", "Write", S_FALSE)
            self.assertEqual(write.items[0].hr, OPC_E_BADRIGHTS)
            self.assertEqual(s.take("a", 1, 800), [])

            s.ok("refresh2 a cache 0", "Refresh2", E_INVALIDARG)
            s.ok("refresh2 a cache 11", "Refresh2")
            refresh = s.take("a")[0]
            self.assertEqual((refresh["method"], refresh["transid"], refresh["count"]), ("OnDataChange", "11", "3"))
            s.ok("refreshmaxage a 4294967295 0", "RefreshMaxAge")
            self.assertEqual(s.take("a")[0]["transid"], "0")

            # Cancel of a pending slow read: OnCancelComplete is in before Cancel2 returns.
            pending = s.ok("aread a 12 Slow", "Read").call("Read")["cancel"]
            s.ok(f"cancel2 a {pending}", "Cancel2")
            cancelled = s.take("a", 1, 0)
            self.assertEqual([(r["method"], r["transid"]) for r in cancelled], [("OnCancelComplete", "12")])
            self.assertEqual(s.take("a", 1, 2800), [])
            s.ok(f"cancel2 a {pending}", "Cancel2", E_FAIL)

            # WriteVQT's quality and timestamp reach the next data change.
            s.ok("awritevqt a 13 I4 i4:77 0x40 2024-01-02T03:04:05.000Z", "WriteVQT")
            written = s.take("a", 2, 3000)
            self.assertEqual(written[0]["method"], "OnWriteComplete")
            change = next(r for r in written[1:] + s.take("a", 1, 2000) if r["method"] == "OnDataChange")
            entry = next(e for e in change.entries if e["value"] == "77")
            self.assertEqual((int(entry["quality"], 16), entry["time"]), (0x40, "2024-01-02T03:04:05.000Z"))

            # A pending read whose group is removed never calls back; others still complete.
            s.ok("addgroup r rate=1000 active=0", "AddGroup")
            s.ok("additems r Slow", "AddItems")
            s.ok("advise r", "Advise")
            s.ok("refresh2 r cache 18", "Refresh2", E_FAIL)  # an inactive group
            s.ok("aread r 14 Slow", "Read")
            s.ok("removegroup r", "RemoveGroup")
            s.ok("aread a 15 I4", "Read")
            self.assertEqual(s.take("a")[0]["transid"], "15")
            self.assertEqual(s.take("r", 1, 2800), [])

    def test_a_blocking_sink_holds_back_only_its_own_client(self):
        # B connects once A's server runs: two clients starting the server at once would
        # start two server processes.
        with self.session() as a:
            a.ok("addgroup ga rate=200", "AddGroup")
            with self.session() as b:
                self._blocking_sink_beside(a, b)

    def _blocking_sink_beside(self, a, b):
        a.ok("additems ga I4", "AddItems")
        b.ok("addgroup gb rate=200", "AddGroup")
        b.ok("additems gb Flag", "AddItems")
        b.ok("advise gb", "Advise")
        b.data("gb")
        a.ok("advise ga delay=10000", "Advise")  # each of its callbacks blocks 10 s
        time.sleep(0.5)
        began = time.time()
        for value in (0, 1, 0, 1, 0, 1):
            b.ok(f"write gb Flag bool:{value}", "Write")
            self.assertIsNotNone(b.data("gb"), "B's callback held back")
            start = time.time()
            a.ok("getstate ga", "GetState")
            self.assertLess(time.time() - start, 2.0)
        self.assertLess(time.time() - began, 8.0)
        # A resumes after its sink returns.
        self.assertIsNotNone(a.data("ga", wait=15000))
        a.ok("write ga I4 i4:3", "Write")
        self.assertIsNotNone(a.data("ga", wait=15000))
        time.sleep(10.5)  # A leaves once its sink has returned

    def test_clients_releasing_the_server_inside_a_callback(self):
        for method in ("OnDataChange", "OnReadComplete"):
            with self.subTest(method=method), self.session() as b:
                b.ok("addgroup gb rate=200", "AddGroup")
                b.ok("additems gb Flag", "AddItems")
                b.ok("advise gb", "Advise")
                b.data("gb")
                with tempfile.TemporaryDirectory() as folder:
                    output = Path(folder) / "release.txt"
                    program = winetest.BackgroundProgram([self.client, PROGID, "releaseinside", method, "I4"],
                                                         stdout=output)
                    try:
                        program.process.wait(timeout=BOUND)
                    except Exception:
                        pass
                    text = output.read_text(errors="replace")
                    code = program.stop(grace=5)
                self.assertEqual(code, 0, text)
                took = int(text.split("Released ")[1].split()[0])
                self.assertLess(took, 5000)
                b.ok("write gb Flag bool:0", "Write")
                self.assertIsNotNone(b.data("gb"))
                b.ok("write gb Flag bool:1", "Write")
                self.assertIsNotNone(b.data("gb"))

    def test_a_client_leaving_without_removing_its_groups(self):
        # A lets go of its pointers and exits, its group still advised: B goes on; then B,
        # alone and leaving the same way, lets the server end after its idle time.
        winetest.reg_set(SETTINGS_KEY, "IdleTimeToShutdown", IDLE_MILLISECONDS, "REG_DWORD")
        try:
            with self.session() as b:
                b.send("sleep 0")  # B holds the server before A starts
                with self.session() as a:
                    a.ok("addgroup ga rate=200", "AddGroup")
                    a.ok("additems ga I4", "AddItems")
                    a.ok("advise ga", "Advise")
                    self.assertIsNotNone(a.data("ga"))
                    b.ok("addgroup gb rate=200", "AddGroup")
                    b.ok("additems gb Flag", "AddItems")
                    b.ok("advise gb", "Advise")
                    b.data("gb")
                self.assertEqual(a.process.returncode, 0)
                for value in (0, 1):
                    b.ok(f"write gb Flag bool:{value}", "Write")
                    self.assertIsNotNone(b.data("gb"), "B's callback after A left")
            left = time.time()
            winetest.wait_for(lambda: not winetest.processes_of(self.scratch), BOUND, interval=0.1,
                              what="OpcFixtureServer.exe to end")
            self.assertGreater(time.time() - left, IDLE_MILLISECONDS / 1000 - 0.5)
        finally:
            winetest.reg_set(SETTINGS_KEY, "IdleTimeToShutdown", 0, "REG_DWORD")

    def test_subscribe_prints_each_callback_and_ends_on_ctrl_c(self):
        with tempfile.TemporaryDirectory() as folder:
            output = Path(folder) / "subscribe.txt"
            program = winetest.BackgroundProgram(
                [self.client, PROGID, "subscribe", "I4", "Nope", "-rate", "200", "-keepalive", "500"], stdout=output)
            try:
                winetest.wait_for(lambda: output.exists() and "Z keepalive" in output.read_text(errors="replace"),
                                  BOUND, what="a keep-alive line")
            finally:
                code = program.stop()
            text = output.read_text(errors="replace")
            self.assertEqual(code, 0, text)
            self.assertRegex(text, r"Nope error=0xC0040007")
            self.assertRegex(text, r"\d{4}-\d\d-\d\dT\S+Z I4 quality=0xC0 time=\S+ vt=3 value=42")
            self.assertRegex(text, r"\d{4}-\d\d-\d\dT\S+Z keepalive")
            self.assertIn("Stopped RemoveGroup 0x00000000", text)
        result = winetest.run([self.client, PROGID, "subscribe", "Text", "-count", "1"], timeout=BOUND)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertIn("Text quality=0xC0", result.stdout)


    def test_subscription_benchmark_runs(self):
        result = winetest.run([winetest.build_program("SubscriptionBenchmark.exe"), PROGID, "Analog", "10", "0.5"],
                              timeout=BOUND * 3)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        lines = [line for line in result.stdout.splitlines() if line.startswith("items=")]
        self.assertEqual(len(lines), 3, result.stdout)
        self.assertNotIn("(0 of", result.stdout)


class OpcSubscriptionServiceTest(OpcFixtureCase):
    """The server run as a service, which outlives clients that die holding it."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        code = winetest.exit_code([cls.program, "-Service"], timeout=BOUND)
        if code != 0:
            raise AssertionError(f"-Service gave {code:#x}")

    @classmethod
    def tearDownClass(cls):
        winetest.run(["net", "stop", SERVICE_NAME], timeout=BOUND)
        super().tearDownClass()

    def session(self):
        session = Session.connected(self.client_program, PROGID, BOUND)
        session.test = self
        return session

    def test_a_client_killed_holding_a_subscription_and_a_pending_read(self):
        with self.session() as b:
            b.ok("addgroup gb rate=200", "AddGroup")
            b.ok("additems gb Flag", "AddItems")
            b.ok("advise gb", "Advise")
            self.assertIsNotNone(b.data("gb"))
            a = self.session()
            try:
                a.ok("addgroup ga rate=200", "AddGroup")
                a.ok("additems ga I4 Slow", "AddItems")
                a.ok("advise ga", "Advise")
                self.assertIsNotNone(a.data("ga"))
                a.ok("setkeepalive ga 300", "SetKeepAlive")  # the server keeps calling A
                a.ok("aread ga 5 Slow", "Read")  # pending on the slow device
            finally:
                os.killpg(a.process.pid, signal.SIGKILL)
                a.close()
            # B's callbacks keep their pace while the server's calls to A fail, A's read
            # completes into the void and A's keep-alives go nowhere.
            for value in (0, 1, 0, 1, 0, 1):
                written = time.time()
                b.ok(f"write gb Flag bool:{value}", "Write")
                change = b.data("gb")
                self.assertIsNotNone(change, "B's callback after A was killed")
                self.assertLess(arrival(change) - written, 1.0)
                time.sleep(0.3)
        self.assertTrue(winetest.processes_of(self.scratch), "a service runs on without clients")
        stop = winetest.run(["net", "stop", SERVICE_NAME], timeout=BOUND)
        self.assertEqual(stop.returncode, 0, stop.stdout + stop.stderr)


if __name__ == "__main__":
    # OPC_TEST_K=<pattern> runs the matching tests alone.
    only = os.environ.get("OPC_TEST_K")
    unittest.main(verbosity=2, argv=[sys.argv[0]] + (["-k", only] if only else []))
