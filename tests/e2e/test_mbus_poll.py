"""The M-Bus driver against the meter simulator on TCP, UDP and a pty COM port, through
MBusPoll.exe: byte-exact requests, every fault with its quality and trace text and a
good poll after the back-off or the reconnect, refused and timed-out connects, the COM
port's time-outs, and MBus.exe opening and closing every link of its configuration."""
import os
import shutil
import signal
import socket
import sys
import tempfile
import time
import unittest
from datetime import datetime
from pathlib import Path

TOOLS = Path(__file__).resolve().parents[2] / "tools"
sys.path.insert(0, str(TOOLS))
sys.path.insert(0, str(TOOLS / "wine"))
import mbus_simulator as sim  # noqa: E402
import mbuspoll  # noqa: E402
import winetest  # noqa: E402
from mbuspoll import LINK_SERIAL, LINK_TCP, LINK_UDP, channel_row, device_row, root_row  # noqa: E402

BOUND = 60
QUIT_BOUND = 5      # s from quit to the end of MBusPoll
INT_MAX = 2**31 - 1
GOOD = 0xC0
TIMEOUT = 500       # ms, the response time-out of every device
BACK_OFF = 1500     # ms from the start of a failed exchange; longer than two tries
RECONNECT = 500     # ms, of every channel
COM_POLL = 41       # COM ports of the prefix mapped to the simulator's pty
COM_SERVER = 42
SINGLE = "good/GWF-MTKcoder.hex"
CHAIN = ["good/GWF-MTKcoder.hex", "good/ACW_Itron-BM-plus-m.hex", "good/SEN_Sensus-PolluStat-E.hex"]
SELECTABLE = "good/itron_cf_55.hex"  # identification 11127667
SELECTION = "11127667.FFFF.FF.FF"
UDP_FILE = "good/abb_f95.hex"
PTY_FILE = "good/emh_diz.hex"
SETTINGS_KEY = r"HKLM\SOFTWARE\Zantrel\Vexmor Server"


def nke(a):
    return sim.short_frame(sim.SND_NKE, a).hex(" ").upper()


def req(a, control):
    return sim.short_frame(control, a).hex(" ").upper()


def selection(identification):
    pattern = bytes.fromhex(identification)[::-1] + b"\xFF" * 4
    return sim.long_frame(0x53, sim.ADDRESS_SELECTED, sim.CI_SELECTION, pattern).hex(" ").upper()


def closed_port():
    """A loopback port nobody listens on (bound by the OS, then released)."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def texts(lines):
    """The texts of trace text lines ("<stamp> - <text>")."""
    return [line.split(" - ", 1)[1] for line in lines if " - " in line]


def stamp_of(line):
    return datetime.strptime(line[:21], "%y-%m-%d %H:%M:%S.%f")


def contains_in_order(haystack, needles):
    position = 0
    for needle in needles:
        try:
            position = haystack.index(needle, position) + 1
        except ValueError:
            return False
    return True


class PollOverLinks(unittest.TestCase):
    """One simulator (TCP, UDP, pty) and one MBusPoll for every test."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="mbus poll ")
        cls.sim, cls.pty = mbuspoll.three_link_simulator(COM_POLL)
        cls.tcp, cls.udp = cls.sim.links["tcp"], cls.sim.links["udp"]
        cls.sim.add_slave("tcp", "meter1", 1, [SINGLE])
        cls.sim.add_slave("tcp", "chain2", 2, CHAIN)
        cls.sim.add_slave("tcp", "selectable", 9, [SELECTABLE])
        cls.sim.add_slave("udp", "meter3", 3, [UDP_FILE])
        cls.sim.add_slave("pty", "meter4", 4, [PTY_FILE])
        cls.sim.start()
        cls.poll = mbuspoll.PollProgram(cls.folder.name, [
            root_row(retries=0, timeout=TIMEOUT, back_off=BACK_OFF, pause=0, cache=0, telegrams=1, init_mode=1,
                     sub_code=-1),
            channel_row("tcp", LINK_TCP, port=cls.tcp.port, reconnect_wait=RECONNECT),
            channel_row("udp", LINK_UDP, port=cls.udp.port, reconnect_wait=RECONNECT),
            channel_row("pty", LINK_SERIAL, com=COM_POLL, baud_index=5, reconnect_wait=RECONNECT),
            channel_row("refused", LINK_TCP, port=closed_port(), reconnect_wait=60000),
            device_row("tcp", "meter1", 1, retries=1),
            device_row("tcp", "chain2", 2, telegrams=3),
            device_row("tcp", "selectable", SELECTION, init_mode=0),
            device_row("udp", "meter3", 3, retries=1),
            device_row("pty", "meter4", 4, retries=1),
        ], level=1, bound=BOUND)

    @classmethod
    def tearDownClass(cls):
        cls.poll.quit()
        cls.sim.stop()
        cls.pty.close()
        cls.folder.cleanup()

    def setUp(self):
        self.assertEqual(self.poll.ready[-1], "ready", self.poll.ready)
        for channel in ("tcp", "udp", "pty"):
            winetest.wait_for(lambda: self.poll.state(channel) == 1, BOUND, what=f"{channel} connected")

    def tearDown(self):
        self.sim.clear_faults()

    def read(self, channel, device):
        results, _ = self.poll.poll(channel, device)
        return results[(channel, device)]

    def requests_of(self, link, action):
        """The master's frames on a link while action runs."""
        before = len(mbuspoll.frames_of(self.sim, link))
        result = action()
        time.sleep(0.05)
        return result, mbuspoll.frames_of(self.sim, link)[before:]

    def test_requests_are_byte_exact_on_every_link(self):
        cases = [
            ("tcp", "meter1", [nke(1), req(1, 0x7B)]),
            # Three telegrams chained with 0x1F: the FCB toggles with each.
            ("tcp", "chain2", [nke(2), req(2, 0x7B), req(2, 0x5B), req(2, 0x7B)]),
            ("tcp", "selectable", [selection("11127667"), req(0xFD, 0x7B)]),
            ("udp", "meter3", [nke(3), req(3, 0x7B)]),
            ("pty", "meter4", [nke(4), req(4, 0x7B)]),
        ]
        for channel, device, expected in cases:
            with self.subTest(device=device):
                (ok, quality, fields), frames = self.requests_of(channel, lambda: self.read(channel, device))
                self.assertTrue(ok, fields)
                self.assertEqual(quality, GOOD)
                self.assertEqual(frames, expected)
                self.assertEqual(int(fields["telegrams"]), 3 if device == "chain2" else 1)
                self.assertGreater(int(fields["records"]), 1)

    def test_each_fault_gives_its_quality_and_trace_text_and_the_next_poll_succeeds(self):
        # (link, device, request kind, fault, count, parameters, quality, trace texts)
        cases = [
            ("tcp", "meter1", "req_ud2", "silence", 2, {}, 0x18, ["Timeout", "Timeout Retry"]),
            ("tcp", "meter1", "req_ud2", "bad_checksum", 2, {}, 0x18,
             ["Response Bad Crc", "Forced Timeout", "Response Bad Crc", "Forced Timeout"]),
            ("tcp", "meter1", "req_ud2", "wrong_address", 2, {}, 0x18,
             ["Primary address error", "Forced Timeout", "Primary address error", "Forced Timeout"]),
            ("tcp", "meter1", "snd_nke", "echo", 2, {}, 0x18, ["Timeout", "Timeout Retry"]),
            ("tcp", "meter1", "req_ud2", "e5", 1, {}, 0x18, []),
            ("tcp", "meter1", "snd_nke", "long_frame", 1, {}, 0x18, []),
            ("tcp", "meter1", "req_ud2", "split", 1, {"piece": 16, "gap": 30}, GOOD, []),
            ("udp", "meter3", "req_ud2", "silence", 2, {}, 0x18, ["Timeout", "Timeout Retry"]),
            ("udp", "meter3", "req_ud2", "bad_checksum", 2, {}, 0x18, ["Response Bad Crc", "Forced Timeout"]),
            ("pty", "meter4", "req_ud2", "silence", 2, {}, 0x18, ["Timeout", "Timeout Retry"]),
            # A spoilt single character is no answer at all.
            ("pty", "meter4", "snd_nke", "bad_checksum", 2, {}, 0x18, ["Timeout", "Timeout Retry"]),
            ("pty", "meter4", "req_ud2", "split", 1, {"piece": 16, "gap": 20}, GOOD, []),
        ]
        for link, device, kind, fault, count, params, quality, expected in cases:
            with self.subTest(link=link, fault=fault, kind=kind):
                self.sim.add_fault(device, kind, fault, count, **params)
                mark = len(self.poll.trace())
                ok, got, fields = self.read(link, device)
                self.assertEqual(ok, quality == GOOD, fields)
                self.assertEqual(got, quality)
                self.assertTrue(contains_in_order(texts(self.poll.trace_lines_after(mark)), expected),
                                texts(self.poll.trace_lines_after(mark)))
                self.sim.clear_faults()
                time.sleep(BACK_OFF / 1000 + 0.05)
                ok, got, fields = self.read(link, device)
                self.assertTrue(ok, fields)
                self.assertEqual(got, GOOD)

    def test_a_failed_device_is_held_back_without_traffic(self):
        self.sim.add_fault("meter1", "req_ud2", "silence", 2)
        self.assertEqual(self.read("tcp", "meter1")[1], 0x18)
        (ok, quality, _), frames = self.requests_of("tcp", lambda: self.read("tcp", "meter1"))
        self.assertEqual((ok, quality, frames), (False, 0x18, []))
        time.sleep(BACK_OFF / 1000 + 0.05)
        self.assertTrue(self.read("tcp", "meter1")[0])

    def test_peer_close_is_a_read_error_and_the_poll_after_the_reconnect_succeeds(self):
        before = self.poll.stats("tcp", "meter1")
        self.sim.add_fault("meter1", "req_ud2", "close", 1)
        mark = len(self.poll.trace())
        ok, quality, _ = self.read("tcp", "meter1")
        self.assertEqual((ok, quality), (False, 0x08))
        winetest.wait_for(lambda: "tcp: Waiting to reconnect" in texts(self.poll.trace_lines_after(mark)), BOUND,
                          what="the reconnect wait")
        winetest.wait_for(lambda: self.poll.state("tcp") == 1, BOUND, what="the reconnect")
        self.assertTrue(contains_in_order(texts(self.poll.trace_lines_after(mark)),
                                          ["tcp: Connection failed", "tcp: Waiting to reconnect", "tcp: Connected"]))
        time.sleep(BACK_OFF / 1000 + 0.05)
        ok, quality, _ = self.read("tcp", "meter1")
        self.assertEqual((ok, quality), (True, GOOD))
        after = self.poll.stats("tcp", "meter1")
        self.assertEqual(after["sent"] - before["sent"], 4)
        self.assertEqual(after["received"] - before["received"], 3)
        self.assertEqual(after["online"], 1)

    def test_disable_closes_the_link_and_enable_opens_it_again(self):
        self.poll.command("disable udp")
        winetest.wait_for(lambda: self.poll.state("udp") == 2, BOUND, what="udp disabled")
        (ok, quality, _), frames = self.requests_of("udp", lambda: self.read("udp", "meter3"))
        self.assertEqual((ok, quality, frames), (False, 0x18, []))
        self.poll.command("enable udp")
        winetest.wait_for(lambda: self.poll.state("udp") == 1, BOUND, what="udp enabled")
        self.assertTrue(self.read("udp", "meter3")[0])
        self.assertTrue(contains_in_order(texts(self.poll.trace().splitlines()), ["udp: Disabled", "udp: Enabled"]))

    def test_a_refused_connect_traces_its_winsock_error(self):
        self.assertIn(self.poll.state("refused"), (3, 4))
        self.assertIn("refused: WSAError (10061) WSAECONNREFUSED", texts(self.poll.trace().splitlines()))

    def test_a_poll_is_answered_and_quit_is_prompt_whatever_the_pause(self):
        # A negative pause takes the built-in 50 ms; INT_MAX stays, and the stop ends it.
        for pause in (-1, INT_MAX):
            with self.subTest(pause=pause), tempfile.TemporaryDirectory(prefix="mbus pause ") as folder:
                poll = mbuspoll.PollProgram(folder, [
                    root_row(retries=0, timeout=TIMEOUT, back_off=BACK_OFF, pause=pause, cache=0, telegrams=1,
                             init_mode=0, sub_code=-1),
                    channel_row("tcp", LINK_TCP, port=self.tcp.port, reconnect_wait=RECONNECT),
                    device_row("tcp", "meter1", 1),
                ], level=1, bound=BOUND)
                try:
                    self.assertEqual(poll.ready[-1], "ready", poll.ready)
                    poll.send("poll tcp meter1")
                    # The answer is in; the exchange pauses after it.
                    winetest.wait_for(lambda: " <- tcp.meter1" in poll.trace(), BOUND, what="the answer")
                    started = time.monotonic()
                    self.assertEqual(poll.quit(), 0)
                    self.assertLess(time.monotonic() - started, QUIT_BOUND)
                    answer = next(line for line in poll.last_lines if line.startswith("poll tcp meter1 "))
                    self.assertIn(" ok quality=0xC0 ", answer)
                    negative_note = "[ROOT]: pause -1 ms is negative; the default 50 ms is used"
                    self.assertEqual(negative_note in poll.trace(), pause < 0)
                finally:
                    poll.quit()

    def test_com_port_time_outs_read_back_with_a_write_total_time_out(self):
        (line,) = self.poll.command("timeouts pty")
        fields = dict(w.split("=", 1) for w in line.split()[2:])
        # Reads return at once; a write may take its wire time at 9600 baud, 11 bits a
        # byte (2 ms a byte, rounded up), plus 500 ms.
        self.assertEqual(fields, {"ReadInterval": str(0xFFFFFFFF), "ReadMultiplier": "0", "ReadConstant": "0",
                                  "WriteMultiplier": "2", "WriteConstant": "500"})
        self.assertIn("pty: COM41 was opened", texts(self.poll.trace().splitlines()))


class ConnectToAFullBacklog(unittest.TestCase):
    def test_the_connect_ends_with_wsaetimedout_within_its_bound(self):
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(0)
        port = listener.getsockname()[1]
        waiting = []
        for _ in range(16):  # connections nobody accepts, until the backlog is full
            client = socket.socket()
            client.setblocking(False)
            client.connect_ex(("127.0.0.1", port))
            waiting.append(client)
        try:
            with tempfile.TemporaryDirectory(prefix="mbus backlog ") as folder:
                with mbuspoll.PollProgram(folder, [root_row(), channel_row("full", LINK_TCP, port=port, reconnect_wait=60000)],
                                          level=1, bound=BOUND) as poll:
                    self.assertEqual(poll.ready[-1], "ready")
                    lines = poll.trace().splitlines()
                    connecting = next(l for l in lines if "full: Tcp Connecting to 127.0.0.1" in l)
                    failed = next(l for l in lines if "full: WSAError (10060) WSAETIMEDOUT" in l)
                    elapsed = (stamp_of(failed) - stamp_of(connecting)).total_seconds()
                    self.assertGreaterEqual(elapsed, 4.9)
                    self.assertLess(elapsed, 8.0)
                    self.assertIn(poll.state("full"), (3, 4))
        finally:
            for client in waiting:
                client.close()
            listener.close()


class ServerOpensAndClosesEveryLink(unittest.TestCase):
    """MBus.exe started by a client through COM with a configuration of a TCP, a UDP and
    a COM-port channel and the trace port enabled: every link opens at start and closes
    when the server ends."""

    def setUp(self):
        self.scratch = Path(tempfile.mkdtemp(prefix="mbus links "))
        shutil.copy2(winetest.build_program("MBus.exe"), self.scratch / "MBus.exe")
        self.program = winetest.unix_to_windows_path(self.scratch / "MBus.exe")
        winetest.register_proxy_dll()
        winetest.reg_delete_key(SETTINGS_KEY)
        self.assertEqual(winetest.exit_code([self.program, "/RegServer"], timeout=BOUND), 0)
        self.sim, self.pty = mbuspoll.three_link_simulator(COM_SERVER)
        self.tcp, self.udp = self.sim.links["tcp"], self.sim.links["udp"]
        self.sim.start()

    def tearDown(self):
        winetest.exit_code([self.program, "/UnregServer"], timeout=BOUND)
        for pid in winetest.processes_of(self.scratch):
            os.kill(pid, signal.SIGKILL)
        winetest.reg_delete_key(SETTINGS_KEY)
        self.sim.stop()
        self.pty.close()
        shutil.rmtree(self.scratch, ignore_errors=True)

    def test_start_opens_and_stop_closes_every_link(self):
        config = self.scratch / "plant.csv"
        config.write_text("\n".join([
            root_row(),
            channel_row("tcp", LINK_TCP, port=self.tcp.port),
            channel_row("udp", LINK_UDP, port=self.udp.port),
            channel_row("pty", LINK_SERIAL, com=COM_SERVER, baud_index=5),
        ]) + "\n")
        winetest.reg_set(SETTINGS_KEY, "ConfigurationFileName", winetest.unix_to_windows_path(config))
        winetest.reg_set(SETTINGS_KEY, "TraceFilePath", winetest.unix_to_windows_path(self.scratch))
        winetest.reg_set(SETTINGS_KEY, "TraceFileLevel", 1, "REG_DWORD")
        winetest.reg_set(SETTINGS_KEY, "IdleTimeToShutdown", 0, "REG_DWORD")
        # The trace port's thread listens while the server runs (or ends at once where the
        # port is taken); the stop ends it with the links' threads.
        winetest.reg_set(SETTINGS_KEY, "TraceEnable", 1, "REG_DWORD")
        client = winetest.run([winetest.build_program("OpcClient.exe"), "Zantrel.MBus", "status"], timeout=BOUND)
        self.assertEqual(client.returncode, 0, client.stdout + client.stderr)
        winetest.wait_for(lambda: not winetest.processes_of(self.scratch), BOUND, interval=0.1,
                          what="MBus.exe to end")
        trace = texts((self.scratch / mbuspoll.TRACE_FILE).read_text(errors="replace").splitlines())
        for opened in ("tcp: Connected", "udp: Connected", f"pty: COM{COM_SERVER} was opened"):
            self.assertIn(opened, trace)
        self.assertIn("Shutting down server", trace)
        # The TCP peer saw the connection come and go.
        notes = self.sim.log.notes()
        self.assertTrue(any(n.startswith("connected") for n in notes), notes)
        winetest.wait_for(lambda: any(n in ("peer closed", "closed") or n.startswith("connection lost")
                                      for n in self.sim.log.notes()), 10, what="the TCP link to close")


if __name__ == "__main__":
    unittest.main()
