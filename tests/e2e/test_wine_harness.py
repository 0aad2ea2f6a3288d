"""The harness itself: full exit codes, background programs, the registry, a COM port
on a pty and the time zone reaching the Windows process."""
import os
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools" / "wine"))
import winetest  # noqa: E402


class WineHarnessTest(unittest.TestCase):
    def test_full_exit_code_survives(self):
        self.assertEqual(winetest.exit_code(["cmd", "/c", "exit", "1066"]), 1066)
        self.assertEqual(winetest.exit_code(["cmd", "/c", "exit", "-2147024894"]), 0x80070002)

    def test_time_zone_reaches_the_windows_process(self):
        probe = winetest.build_program("TimeZoneProbe.exe")
        for tz, bias in (("UTC", 0), ("Asia/Tokyo", -540), ("America/New_York", 300)):
            with self.subTest(tz=tz):
                out = winetest.run([probe], env=winetest.wine_environment(TZ=tz)).stdout
                self.assertIn(f"bias={bias} ", out)

    def test_registry_round_trip(self):
        key = r"HKLM\SOFTWARE\MBusHarnessTest"
        winetest.reg_set(key, "Text", "a b c")
        winetest.reg_set(key, "Number", 4711, "REG_DWORD")
        self.assertEqual(winetest.reg_get(key, "Text"), ("REG_SZ", "a b c"))
        self.assertEqual(winetest.reg_get(key, "Number"), ("REG_DWORD", "0x1267"))
        winetest.reg_delete_key(key)
        self.assertIsNone(winetest.reg_get(key, "Text"))

    def test_background_program_stops_cleanly(self):
        program = winetest.BackgroundProgram(["cmd", "/c", "ping", "-n", "60", "127.0.0.1"])
        winetest.wait_for(program.running, 10, what="start")
        program.stop(grace=15)
        self.assertFalse(program.running())

    def test_wait_for_times_out(self):
        with self.assertRaises(TimeoutError):
            winetest.wait_for(lambda: False, timeout=0.2, what="nothing")

    def test_com_port_mapped_to_pty(self):
        master, slave, path = winetest.open_pty()
        try:
            winetest.map_com_port(7, path)
            out = winetest.run(["cmd", "/c", "echo hello>COM7"], timeout=30)
            self.assertEqual(out.returncode, 0, out.stderr)
            os.set_blocking(master, False)
            received = bytearray()

            def read_hello():
                try:
                    received.extend(os.read(master, 64))
                except BlockingIOError:
                    pass
                return b"hello" in received

            winetest.wait_for(read_hello, 10, what="bytes on the pty")
        finally:
            os.close(master)
            os.close(slave)


if __name__ == "__main__":
    unittest.main(verbosity=2)
