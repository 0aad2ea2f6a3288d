"""The M-Bus meter simulator, driven with hand-built master requests over TCP, UDP and a
pty on loopback: link-layer answers, FCB sequencing and chaining, addressing and
selection, faults, the telegram switch, refused files, pacing and the frame log."""
import json
import os
import select
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import tty
import unittest
from pathlib import Path

TOOLS = Path(__file__).resolve().parents[2] / "tools"
sys.path.insert(0, str(TOOLS))
sys.path.insert(0, str(TOOLS / "wine"))
import mbus_simulator as sim  # noqa: E402
import winetest  # noqa: E402

E5 = b"\xE5"
SILENCE = 0.25   # s without a byte that counts as no answer
SETTLE = 0.03    # s to wait for stray bytes after a complete answer
BOUND = 3.0      # s an answer may take at most

CHAIN = ["good/GWF-MTKcoder.hex",           # no special DIF: 0x1F appended
         "good/ACW_Itron-BM-plus-m.hex",    # 0x0F becomes 0x1F
         "good/SEN_Sensus-PolluStat-E.hex"]  # last one: its 0x1F becomes 0x0F
SELECTABLE = "good/itron_cf_55.hex"         # identification 11127667, fabrication 11127667
UDP_FILE = "good/abb_f95.hex"
PTY_FILE = "good/emh_diz.hex"


def snd_nke(a):
    return sim.short_frame(0x40, a)


def req_ud2(a, fcb):
    return sim.short_frame(0x7B if fcb else 0x5B, a)


def snd_ud(a, ci, data=b"", control=0x53):
    return sim.long_frame(control, a, ci, data)


def selection(pattern, extension=None):
    data = bytes.fromhex(pattern) + (b"\x0C\x78" + bytes.fromhex(extension) if extension else b"")
    return snd_ud(0xFD, 0x52, data)


def frames_complete(buf):
    """True when buf is a whole number of frames (single characters, short, long)."""
    i = 0
    while i < len(buf):
        if buf[i] == 0xE5:
            i += 1
        elif buf[i] == 0x10:
            i += 5
        elif buf[i] == 0x68 and i + 1 < len(buf):
            i += buf[i + 1] + 6
        else:
            return False
    return i == len(buf)


class Master:
    """The master's end of a link: send a request, collect what comes back."""

    def read(self, wait):  # bytes, b"" when nothing came, None when the peer closed
        raise NotImplementedError

    def exchange(self, request, silence=SILENCE):
        """The bytes answered (b"" for silence, None when the peer closed)."""
        self.send(request)
        return self.collect(silence)

    def collect(self, silence=SILENCE):
        buf, start = b"", time.monotonic()
        self.arrivals = []
        while time.monotonic() - start < BOUND:
            chunk = self.read(SETTLE if buf else 0.01)
            if chunk is None:
                return None if not buf else buf
            if chunk:
                buf += chunk
                self.arrivals.append(time.monotonic())
                continue
            if buf and frames_complete(buf):
                return buf
            if not buf and time.monotonic() - start >= silence:
                return b""
        return buf


class TcpMaster(Master):
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=BOUND)

    def send(self, data):
        self.sock.sendall(data)

    def read(self, wait):
        if not select.select([self.sock], [], [], wait)[0]:
            return b""
        try:
            data = self.sock.recv(4096)
        except ConnectionResetError:
            return None
        return data or None

    def close(self):
        self.sock.close()


class UdpMaster(Master):
    def __init__(self, port):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.connect(("127.0.0.1", port))

    def send(self, data):
        self.sock.send(data)

    def read(self, wait):
        if not select.select([self.sock], [], [], wait)[0]:
            return b""
        return self.sock.recv(4096)

    def close(self):
        self.sock.close()


class SerialMaster(Master):
    """The end of the pty that a COM port would be mapped to."""

    def __init__(self, fd):
        self.fd = fd

    def send(self, data):
        os.write(self.fd, data)

    def read(self, wait):
        if not select.select([self.fd], [], [], wait)[0]:
            return b""
        return os.read(self.fd, 4096)

    def close(self):
        pass


def body(frame):
    """A long frame without A field, checksum and stop byte: what replay keeps."""
    return frame[:5] + frame[6:-2]


def assert_good_long_frame(test, frame, address):
    test.assertTrue(sim.is_long_frame(frame), frame.hex())
    test.assertEqual(frame[5], address)
    test.assertEqual(frame[-2], sim.checksum(frame[4:-2]))


class SimulatorTest(unittest.TestCase):
    """One simulator per test: meters 5 and 7 on TCP, 3 on UDP, 9 on a pty."""

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.log_path = Path(self.folder.name) / "frames.log"
        self.sim = sim.Simulator(log_path=self.log_path)
        self.tcp = self.sim.add_tcp_link("tcp")
        self.udp = self.sim.add_udp_link("udp")
        self.pty_master, self.pty_slave, _ = winetest.open_pty()
        self.sim.add_serial_link("pty", fd=self.pty_master)
        self.sim.add_slave("tcp", "meter5", 5, CHAIN)
        self.sim.add_slave("tcp", "meter7", 7, [SELECTABLE])
        self.sim.add_slave("udp", "meter3", 3, [UDP_FILE])
        self.sim.add_slave("pty", "meter9", 9, [PTY_FILE])
        self.sim.start()
        self.masters = {"tcp": TcpMaster(self.tcp.port), "udp": UdpMaster(self.udp.port),
                        "pty": SerialMaster(self.pty_slave)}

    def tearDown(self):
        for master in self.masters.values():
            master.close()
        self.sim.stop()
        os.close(self.pty_master)
        os.close(self.pty_slave)
        self.folder.cleanup()

    def file_frames(self, name):
        return sim.load_telegram_file(self.sim.folder / name)

    # ------------------------------------------------------------ link layer
    def test_single_character_acknowledgements_on_every_link(self):
        for link, a in (("tcp", 5), ("udp", 3), ("pty", 9)):
            master = self.masters[link]
            for request in (snd_nke(a), snd_ud(a, 0x50), snd_ud(a, 0x50, b"\x10"),
                            snd_ud(a, 0x51, control=0x73), snd_ud(a, 0x51, b"\x01\x02\x03", 0x73),
                            snd_ud(a, 0x51, b"\x0C\x78", 0x53)):
                with self.subTest(link=link, request=request.hex()):
                    self.assertEqual(master.exchange(request), E5)
        self.assertEqual(self.sim.slaves["meter3"].received_data,
                         [b"", b"\x01\x02\x03", b"\x0C\x78"])

    def test_requests_that_are_not_served_get_no_answer(self):
        master = self.masters["tcp"]
        bad_checksum = bytearray(snd_nke(5))
        bad_checksum[3] ^= 1
        for request in (bytes(bad_checksum), sim.short_frame(0x5A, 5), snd_ud(5, 0x99),
                        b"\x00\x01\x02", snd_nke(6)):
            with self.subTest(request=request.hex()):
                self.assertEqual(master.exchange(request), b"")
        self.assertEqual(master.exchange(snd_nke(5)), E5)
        notes = "\n".join(self.sim.log.notes())
        self.assertIn("bad checksum", notes)
        self.assertIn("CI 0x99 not served", notes)

    def test_req_ud2_starts_with_telegram_one_and_advances_on_a_toggled_fcb(self):
        master = self.masters["tcp"]
        files = [self.file_frames(name)[0] for name in CHAIN]
        sequence = [(True, 0), (True, 0), (False, 1), (False, 1), (True, 2), (False, 0)]
        for fcb, index in sequence:
            with self.subTest(fcb=fcb, index=index):
                answer = master.exchange(req_ud2(5, fcb))
                assert_good_long_frame(self, answer, 5)
                self.assertEqual(answer[7:19], files[index][7:19])  # the file's header
        # SND_NKE, application reset and selection each restart with telegram 1,
        # whatever FCB comes next
        for restart in (snd_nke(5), snd_ud(5, 0x50), selection("07201800FFFFFFFF")):
            master.exchange(req_ud2(5, True))
            master.exchange(req_ud2(5, False))
            self.assertIsNotNone(master.exchange(restart))
            answer = master.exchange(req_ud2(5, False))
            self.assertEqual(answer[7:19], files[0][7:19], restart.hex())

    def test_telegrams_are_chained_with_dif_1f_and_the_last_is_not(self):
        master = self.masters["tcp"]
        master.exchange(snd_nke(5))
        answers = [master.exchange(req_ud2(5, fcb)) for fcb in (True, False, True)]
        specials = [[dif for _, dif, vif in sim.walk_records(a) if vif is None] for a in answers]
        self.assertEqual(specials, [[0x1F], [0x1F], [0x0F]])
        original = self.file_frames(CHAIN[0])[0]
        self.assertEqual(answers[0][1], original[1] + 1)  # one byte longer: the appended 0x1F
        self.assertEqual(body(answers[0])[:-1], body(original)[:1] + bytes([original[1] + 1] * 2)
                         + body(original)[3:])
        for answer in answers:
            assert_good_long_frame(self, answer, 5)
        # a single telegram is replayed as it stands, apart from A and the checksum
        self.masters["udp"].exchange(snd_nke(3))
        single = self.masters["udp"].exchange(req_ud2(3, True))
        self.assertEqual(body(single), body(self.file_frames(UDP_FILE)[0]))
        assert_good_long_frame(self, single, 3)

    def test_files_with_several_frames_are_one_telegram_each(self):
        folder = Path(self.folder.name)
        one, two = self.file_frames(UDP_FILE)[0], self.file_frames(PTY_FILE)[0]
        (folder / "pair.hex").write_text(sim.hex_text(one) + "\n" + (one + two).hex().lower() + "\n")
        self.sim.set_telegrams("meter3", [folder / "pair.hex"])
        self.assertEqual(len(self.sim.slaves["meter3"].telegrams), 3)

    # ------------------------------------------------------------ addressing
    def test_primary_broadcast_and_secondary_selection(self):
        tcp, udp = self.masters["tcp"], self.masters["udp"]
        self.assertEqual(tcp.exchange(req_ud2(7, True))[7:11], bytes.fromhex("67761211"))
        self.assertEqual(tcp.exchange(snd_nke(0xFF)), b"")            # broadcast: no answer
        answer = udp.exchange(req_ud2(0xFE, True))                     # broadcast with answer
        assert_good_long_frame(self, answer, 3)
        self.assertEqual(tcp.exchange(snd_nke(0xFE)), E5 + E5)         # two meters collide
        identity = "67761211" "7704" "0B" "0C"
        cases = [  # pattern, extension, selected
            (identity, None, True),
            ("6776FFFF" "7704" "0B" "0C", None, True),
            ("FFFFFFFF" "7704" "FF" "FF", None, True),
            ("6F7F1F1F" "FFFF" "0B" "FF", None, True),
            ("67761212" "FFFF" "FF" "FF", None, False),
            (identity[:8] + "7705" "0B" "0C", None, False),
            (identity[:12] + "0C" "FF", None, False),
            (identity, "67761211", True),
            (identity, "6776FFFF", True),
            (identity, "67761212", False),
        ]
        for pattern, extension, selected in cases:
            with self.subTest(pattern=pattern, extension=extension):
                self.assertEqual(tcp.exchange(selection(pattern, extension)), E5 if selected else b"")
                answer = tcp.exchange(req_ud2(0xFD, True))
                if selected:
                    self.assertEqual(answer[7:15], bytes.fromhex(identity))
                    self.assertEqual(answer[5], 7)
                else:
                    self.assertEqual(answer, b"")  # a selection that misses deselects
        tcp.exchange(selection(identity))
        self.assertEqual(tcp.exchange(snd_nke(0xFD)), E5)              # resets and deselects
        self.assertEqual(tcp.exchange(req_ud2(0xFD, True)), b"")

    def test_configured_identity_is_written_into_the_answers(self):
        self.sim.add_slave("udp", "fixed4", 4, [UDP_FILE], secondary="1100001299990101",
                           fabrication="55667788")
        udp = self.masters["udp"]
        self.assertEqual(udp.exchange(selection("11000012FFFFFFFF", "55667788")), E5)
        answer = udp.exchange(req_ud2(0xFD, True))
        assert_good_long_frame(self, answer, 4)
        self.assertEqual(answer[7:15], bytes.fromhex("1100001299990101"))

    # ------------------------------------------------------------ faults
    def test_each_fault_for_one_answer_then_normal_again(self):
        tcp = self.masters["tcp"]
        tcp.exchange(snd_nke(5))
        telegram = tcp.exchange(req_ud2(5, True))
        request = req_ud2(5, True)  # repeated FCB: the same telegram again
        cases = [
            ("silence", {}, lambda out: out == b""),
            ("bad_checksum", {}, lambda out: out[:-2] == telegram[:-2] and out[-2] != telegram[-2]),
            ("wrong_address", {}, lambda out: out[5] != 5 and out[7:11] != telegram[7:11]
             and out[-2] == sim.checksum(out[4:-2])),
            ("echo", {}, lambda out: out == request + telegram),
            ("split", {"piece": 10, "gap": 40}, lambda out: out == telegram
             and tcp.arrivals[-1] - tcp.arrivals[0] >= 0.03 * 3),
            ("e5", {}, lambda out: out == E5),
            ("long_frame", {"frame": "6803036808057077" "16"}, lambda out: out.hex() == "680303680805707716"),
        ]
        for fault, params, check in cases:
            with self.subTest(fault=fault):
                self.sim.add_fault("meter5", "req_ud2", fault, 1, **params)
                out = tcp.exchange(request)
                self.assertTrue(check(out), out.hex())
                self.assertEqual(tcp.exchange(request), telegram)
        pieces = [len(data) for *_, data in self.sim.log.frames("tcp", "tx")]
        self.assertIn([10, 10, 10, 4], [pieces[i:i + 4] for i in range(len(pieces))])

    def test_faults_follow_request_kind_count_and_clearing(self):
        tcp = self.masters["tcp"]
        self.sim.add_fault("meter5", "snd_nke", "long_frame")  # until cleared, own telegram
        self.sim.add_fault("meter7", "select", "silence", 2)
        for _ in range(2):
            answer = tcp.exchange(snd_nke(5))
            assert_good_long_frame(self, answer, 5)
        self.assertEqual(tcp.exchange(snd_ud(5, 0x50)), E5)  # other kinds unaffected
        self.assertEqual(tcp.exchange(selection("67761211FFFFFFFF")), b"")
        self.assertEqual(tcp.exchange(selection("67761211FFFFFFFF")), b"")
        self.assertEqual(tcp.exchange(selection("67761211FFFFFFFF")), E5)
        self.sim.clear_faults("meter5")
        self.assertEqual(tcp.exchange(snd_nke(5)), E5)
        self.sim.add_fault("meter7", "any", "e5", 1)
        self.assertEqual(tcp.exchange(req_ud2(7, True)), E5)
        for bad in (("req_ud3", "silence", {}), ("req_ud2", "sulence", {}),
                    ("req_ud2", "split", {"piece": "x"}), ("req_ud2", "silence", {"gap": "5"})):
            with self.subTest(bad=bad), self.assertRaises(ValueError):
                self.sim.add_fault("meter7", bad[0], bad[1], **bad[2])

    def test_tcp_peer_close_and_reconnect(self):
        self.sim.add_fault("meter5", "req_ud2", "close", 1)
        self.assertIsNone(self.masters["tcp"].exchange(req_ud2(5, True)))
        self.masters["tcp"].close()
        self.masters["tcp"] = TcpMaster(self.tcp.port)
        assert_good_long_frame(self, self.masters["tcp"].exchange(req_ud2(5, True)), 5)
        # on links without a connection it is silence
        self.sim.add_fault("meter9", "any", "close", 1)
        self.assertEqual(self.masters["pty"].exchange(snd_nke(9)), b"")
        self.assertEqual(self.masters["pty"].exchange(snd_nke(9)), E5)

    # ------------------------------------------------------------ telegram files
    def test_telegram_file_switch_while_running(self):
        udp = self.masters["udp"]
        udp.exchange(snd_nke(3))
        self.assertEqual(body(udp.exchange(req_ud2(3, True))), body(self.file_frames(UDP_FILE)[0]))
        self.sim.set_telegrams("meter3", "good/emh_diz.hex")
        self.assertEqual(body(udp.exchange(req_ud2(3, True))), body(self.file_frames(PTY_FILE)[0]))

    def test_a_file_that_is_not_hex_byte_pairs_is_reported_not_sent(self):
        folder = Path(self.folder.name)
        (folder / "words.hex").write_text("68 03 03 68 zz 16\n")
        for bad in ("unsupported/manual_frame1.hex", folder / "words.hex", "good/missing.hex"):
            with self.subTest(bad=str(bad)):
                with self.assertRaises(sim.TelegramFileError):
                    self.sim.set_telegrams("meter9", [bad])
                self.assertIn(str(bad), self.sim.log.notes()[-1])
        pty = self.masters["pty"]
        self.assertEqual(body(pty.exchange(req_ud2(9, True))), body(self.file_frames(PTY_FILE)[0]))
        # a slave configured with a bad file starts without telegrams: E5, but no RSP_UD
        self.sim.add_slave("pty", "meter11", 11, ["unsupported/manual_frame1.hex"])
        self.assertIn("refused", self.sim.log.notes()[-1])
        self.assertEqual(pty.exchange(snd_nke(11)), E5)
        self.assertEqual(pty.exchange(req_ud2(11, True)), b"")

    def test_control_socket(self):
        control = sim.ControlServer(self.sim)
        server = threading.Thread(target=control.serve, args=(10,), daemon=True)
        server.start()
        with socket.create_connection(("127.0.0.1", control.port), timeout=BOUND) as conn:
            reader = conn.makefile("r")

            def command(line):
                conn.sendall(line.encode() + b"\n")
                return reader.readline().strip()

            self.assertEqual(command("telegrams meter3 good/emh_diz.hex"), "ok")
            for refused in ("unsupported/manual_frame1.hex", "../../../etc/hostname", "/etc/hostname", ""):
                self.assertTrue(command(f"telegrams meter3 {refused}").startswith("error"), refused)
            self.assertEqual(command("fault meter3 req_ud2 split 1 piece=3 gap=5"), "ok")
            self.assertTrue(command("fault meter3 nothing silence").startswith("error"))
            udp = self.masters["udp"]
            self.assertEqual(body(udp.exchange(req_ud2(3, True))), body(self.file_frames(PTY_FILE)[0]))
            self.assertEqual(command("fault meter3 any silence -"), "ok")
            self.assertEqual(udp.exchange(snd_nke(3)), b"")
            self.assertEqual(command("clear meter3"), "ok")
            self.assertEqual(udp.exchange(snd_nke(3)), E5)
            self.assertEqual(json.loads(command("slaves")[3:])["meter3"]["primary"], 3)
            self.assertEqual(command("quit"), "ok")
        server.join(BOUND)
        self.assertFalse(server.is_alive())

    # ------------------------------------------------------------ log
    def test_every_frame_is_logged_with_time_link_and_direction(self):
        for link, a in (("tcp", 5), ("udp", 3), ("pty", 9)):
            self.masters[link].exchange(snd_nke(a))
        self.masters["tcp"].send(b"\x01\x02")
        self.masters["tcp"].exchange(req_ud2(5, True))
        self.sim.stop()
        entries = sim.read_log(self.log_path)

        def frames_of(link):
            return [(d, data) for _, name, d, data in entries if name == link and d != "note"]

        self.assertEqual(frames_of("udp"), [("rx", snd_nke(3)), ("tx", E5)])
        self.assertEqual(frames_of("pty"), [("rx", snd_nke(9)), ("tx", E5)])
        tcp = frames_of("tcp")
        self.assertEqual(tcp[:4], [("rx", snd_nke(5)), ("tx", E5), ("junk", b"\x01\x02"),
                                   ("rx", req_ud2(5, True))])
        self.assertEqual([d for d, _ in tcp[4:]], ["tx"])
        assert_good_long_frame(self, tcp[4][1], 5)
        times = [t for t, *_ in entries]
        self.assertEqual(times, sorted(times))


class PacingTest(unittest.TestCase):
    def test_request_wire_time_and_answer_byte_by_byte(self):
        baud = 2400
        byte_time = sim.BITS_PER_BYTE / baud
        with sim.Simulator(baud=baud) as paced:
            link = paced.add_tcp_link("tcp")
            paced.add_slave("tcp", "meter5", 5, [CHAIN[0]])
            master = TcpMaster(link.port)
            for request, answer_size in ((snd_nke(5), 1), (req_ud2(5, True), 33)):
                with self.subTest(request=request.hex()):
                    start = time.monotonic()
                    answer = master.exchange(request)
                    elapsed = master.arrivals[-1] - start
                    self.assertEqual(len(answer), answer_size)
                    wire = (len(request) + answer_size) * byte_time
                    self.assertGreaterEqual(elapsed, 0.9 * wire)
                    self.assertLess(elapsed, wire + 0.5)
                    first_byte_at = master.arrivals[0] - start
                    self.assertGreaterEqual(first_byte_at, 0.9 * (len(request) + 1) * byte_time)
            spread = master.arrivals[-1] - master.arrivals[0]
            self.assertGreaterEqual(spread, 0.8 * 32 * byte_time)  # not one burst
            master.close()

    def test_a_master_leaving_mid_answer_does_not_stop_the_link(self):
        with sim.Simulator(baud=2400) as paced:
            link = paced.add_tcp_link("tcp")
            paced.add_slave("tcp", "meter5", 5, [CHAIN[0]])
            leaving = TcpMaster(link.port)
            leaving.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            leaving.send(req_ud2(5, True))
            winetest.wait_for(lambda: leaving.read(0.01), BOUND, 0.0, "the first answer byte")
            leaving.close()  # reset while the answer is still going out
            master = TcpMaster(link.port)
            self.assertEqual(master.exchange(snd_nke(5)), E5)
            self.assertTrue(any("connection lost" in note for note in paced.log.notes()))
            master.close()

    def test_pacing_off_answers_at_once(self):
        with sim.Simulator() as unpaced:
            link = unpaced.add_tcp_link("tcp")
            unpaced.add_slave("tcp", "meter5", 5, [CHAIN[0]])
            master = TcpMaster(link.port)
            start = time.monotonic()
            master.exchange(req_ud2(5, True))
            self.assertLess(master.arrivals[-1] - start, 0.1)
            self.assertEqual(len(master.arrivals), 1)
            master.close()


class CommandLineTest(unittest.TestCase):
    SCRIPT = str(TOOLS / "mbus_simulator.py")

    def test_a_missing_folder_fails(self):
        result = subprocess.run([sys.executable, self.SCRIPT, "--frames", "/nonexistent/frames", "--tcp", "0"],
                                capture_output=True, text=True, timeout=30, stdin=subprocess.DEVNULL)
        self.assertEqual(result.returncode, 2)
        self.assertIn("does not exist", result.stderr)

    def test_links_from_the_command_line_and_quit_by_control(self):
        with tempfile.TemporaryDirectory() as folder:
            log = Path(folder) / "frames.log"
            process = subprocess.Popen(
                [sys.executable, self.SCRIPT, "--tcp", "0", "--udp", "0", "--pty", "--baud", "9600",
                 "--slave", "tcp:5:" + "+".join(CHAIN[:2]), "--slave", "udp:3:" + UDP_FILE,
                 "--slave", "pty:9:" + PTY_FILE + ":chain=all", "--log", str(log), "--duration", "60"],
                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            try:
                self.assertTrue(select.select([process.stdout], [], [], 20)[0], "no ready line")
                ready = json.loads(process.stdout.readline())
                self.assertTrue(Path(ready["frames"]).is_dir())  # the default folder
                tcp, udp = TcpMaster(ready["tcp"]), UdpMaster(ready["udp"])
                fd = os.open(ready["pty"], os.O_RDWR | os.O_NOCTTY)
                tty.setraw(fd)
                try:
                    self.assertEqual(tcp.exchange(snd_nke(5)), E5)
                    self.assertEqual(udp.exchange(snd_nke(3)), E5)
                    answer = SerialMaster(fd).exchange(req_ud2(9, True))
                    self.assertEqual([d for _, d, v in sim.walk_records(answer) if v is None], [0x1F])
                finally:
                    tcp.close()
                    udp.close()
                    os.close(fd)
                with socket.create_connection(("127.0.0.1", ready["control"]), timeout=BOUND) as conn:
                    conn.sendall(b"quit\n")
                    self.assertEqual(conn.makefile("r").readline().strip(), "ok")
                self.assertEqual(process.wait(timeout=20), 0)
            finally:
                if process.poll() is None:
                    process.kill()
                    process.wait(timeout=10)
                process.stdout.close()
                process.stderr.close()
            links = {link for _, link, d, _ in sim.read_log(log) if d == "rx"}
            self.assertEqual(links, {"tcp", "udp", "pty"})


if __name__ == "__main__":
    unittest.main(verbosity=2)
