"""The README demo (tools/demo.py, what `bash tools/demo.sh` runs after the set-up): MBus.exe
on the sample configuration reports RUNNING, its tree browses, the sample's item IDs
validate and the simulated TCP meter's values are read live."""
import re
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools" / "wine"))
import winetest  # noqa: E402

BOUND = 300


class DemoTest(unittest.TestCase):
    def test_the_demo_runs_the_sample(self):
        result = subprocess.run([sys.executable, str(winetest.SOURCE_DIR / "tools" / "demo.py")],
                                stdin=subprocess.DEVNULL, capture_output=True, text=True, errors="replace",
                                timeout=BOUND)
        output = result.stdout + result.stderr
        self.assertEqual(result.returncode, 0, output)
        self.assertIn("ServerState: RUNNING (1)", output)
        # The browsed tree: channels with their status leaves, devices with tags and status leaves.
        for channel, device in (("Plant_Tcp1", "Heat_Meter1"), ("Udp1", "Meter2"), ("Serial1", "Water")):
            self.assertRegex(output, rf"\n  {channel}/  .*Channel_Enabled")
            device_line = re.search(rf"\n    {device}/  (.*)", output)
            self.assertIsNotNone(device_line, output)
            self.assertIn("Energy", device_line.group(1))
            self.assertIn("Statistics_OnLine", device_line.group(1))
        for shown in (r"Plant_Tcp1\.Heat_Meter1\.Energy +VT_R8, read", r"Udp1\.Meter2\.Id +VT_BSTR, read",
                      r"Serial1\.Water\.Volume +VT_R8, read", r"Serial1\.Channel_Enabled +VT_BOOL, read/write"):
            self.assertRegex(output, shown)
        self.assertNotIn("error 0x", output)
        # Every row shows one telegram of the simulated meter, read live from the device:
        # energy and volume of the same step, in the order the meter moved on.
        rows = re.findall(r"Energy=(\d+) +Volume=([\d.]+) +Id=12345678", output)
        expected = [(str(4711 + 5 * step), f"{(1234567 + 37 * step) / 1000:.3f}") for step in range(5)]
        self.assertEqual(rows, expected, output)
        self.assertIn("Reading configuration from", output)
        self.assertIn("MBus.exe has ended", output)
        self.assertIn("demo finished", output)


if __name__ == "__main__":
    unittest.main(verbosity=2)
