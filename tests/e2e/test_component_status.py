"""The component behind MBus.exe seen by a real OPC client through COM: GetStatus with
the configuration state, start time, vendor text, time adjustment and version; the
IOPCCommon methods and error texts across the process boundary; and a service stop
while a client keeps its server object with an IOPCShutdown sink."""
import datetime
import shutil
import subprocess
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools" / "wine"))
import mbusconfig  # noqa: E402
import winetest  # noqa: E402

BOUND = 60
SETTINGS_KEY = r"HKLM\SOFTWARE\Zantrel\Vexmor Server"
NEVER = "1601-01-01T00:00:00.000Z"
# The least a configuration needs to load: a [ROOT] row of all its columns.
MINIMAL_CONFIGURATION = mbusconfig.root_row()
PLANT_CONFIGURATION = (
    "[ROOT],,,,,,,,,,,,,,,,,1,,\n"
    "[CHANNEL],Tcp1,,,,,,,,,,,,,,,,,,0,127.0.0.1,1,,,,,,,,,,,,,,\n"
    "[CHANNEL],Udp1,,,,,,,,,,,,,,,,,,2,127.0.0.1,1,,,,,,,,,,,,,,\n"
    "[DEVICE],Tcp1,,Meter1,,,,,,,,,,,,,,,,1,,,,,,\n"
    "[DEVICE],Udp1,,Meter2,,,,,,,,,,,,,,,,12345678.2C2D.1B.07,,,,,,\n"
    "[TAG],Tcp1,,Meter1,Energy,,,kWh,,,,,,,,,,,,1,1,5,1,\n"
    "[TAG],Udp1,,Meter2,Volume,,,m3,,,,,,,,,,,,2,1,5,1,\n"
)


def fields(output):
    return dict(line.split(": ", 1) for line in output.splitlines() if ": " in line)


def parse_time(text):
    return datetime.datetime.strptime(text, "%Y-%m-%dT%H:%M:%S.%fZ")


class ComponentStatusTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        winetest.copy_server_for_client(cls, "MBus.exe", "mbus status ")

    @classmethod
    def tearDownClass(cls):
        winetest.run(["net", "stop", "MBus"], timeout=BOUND)
        winetest.reg_delete_key(SETTINGS_KEY)
        cls.server.close(timeout=BOUND)

    def setUp(self):
        winetest.reg_delete_key(SETTINGS_KEY)
        for stale in self.scratch.glob("*.xml"):
            stale.unlink()
        self.assertEqual(winetest.exit_code([self.program, "/RegServer"], timeout=BOUND), 0)
        # The server ends as soon as the client has gone.
        winetest.reg_set(SETTINGS_KEY, "IdleTimeToShutdown", 0, "REG_DWORD")
        self.trace_folder = self.scratch / "trace"
        shutil.rmtree(self.trace_folder, ignore_errors=True)
        self.trace_folder.mkdir()
        winetest.reg_set(SETTINGS_KEY, "TraceFilePath", winetest.unix_to_windows_path(self.trace_folder))

    def tearDown(self):
        winetest.wait_for(lambda: not winetest.processes_of(self.scratch), BOUND, interval=0.1, what="MBus.exe to end")

    def client(self, *args, check=True):
        result = winetest.run([self.client_program, "Zantrel.MBus", *args], timeout=BOUND)
        if check:
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        return result

    def status(self):
        return fields(self.client("status").stdout)

    def test_status_follows_the_configuration_and_the_settings(self):
        existing = self.scratch / "plant.csv"
        existing.write_text(MINIMAL_CONFIGURATION)
        cases = [
            ("an existing file", winetest.unix_to_windows_path(existing), "RUNNING (1)"),
            ("a missing file", r"C:\no such folder\plant", "NOCONFIG (3)"),
            ("an over-long path", "C:\\cfg\\" + "n" * 300, "NOCONFIG (3)"),
        ]
        for what, path, state in cases:
            with self.subTest(what):
                winetest.reg_set(SETTINGS_KEY, "ConfigurationFileName", path)
                before = datetime.datetime.utcnow()
                status = self.status()
                self.assertEqual(status["ServerState"], state)
                self.assertEqual(status["VendorInfo"], "Zantrel")
                self.assertEqual(status["Version"], "1.0.0", "the program's version resource")
                self.assertEqual(status["BandWidth"], str(0xFFFFFFFF))
                if state.startswith("RUNNING"):
                    started = parse_time(status["StartTime"])
                    self.assertLess(abs((started - before).total_seconds()), 30)
                else:
                    self.assertEqual(status["StartTime"], NEVER)
                self.tearDown()
                if state.startswith("RUNNING"):
                    # Running on the file's own [ROOT] row, not past an ignored one.
                    trace = (self.trace_folder / "Vexmor.LOG").read_text(errors="replace")
                    self.assertIn("Reading configuration from " + path, trace)
                    self.assertNotIn("ignored", trace)
                    self.assertNotIn("Configuration file error", trace)

        # The vendor text and the clock's adjustment come from the settings key.
        winetest.reg_set(SETTINGS_KEY, "VendorName", "Other Vendor")
        winetest.reg_set(SETTINGS_KEY, "CurrentTimeAdjustment", 600000000, "REG_DWORD")
        now = datetime.datetime.utcnow()
        status = self.status()
        self.assertEqual(status["VendorInfo"], "Other Vendor")
        ahead = (parse_time(status["CurrentTime"]) - now).total_seconds()
        self.assertGreater(ahead, 50)
        self.assertLess(ahead, 75)

    def test_a_configured_plant_runs_and_traces_its_load(self):
        # Loopback channels whose links open only on demand: the start reaches no meter.
        plant = self.scratch / "plant with meters.csv"
        plant.write_text(PLANT_CONFIGURATION)
        trace_folder = self.trace_folder
        winetest.reg_set(SETTINGS_KEY, "ConfigurationFileName", winetest.unix_to_windows_path(plant))
        self.assertEqual(self.status()["ServerState"], "RUNNING (1)")
        self.tearDown()
        trace = (trace_folder / "Vexmor.LOG").read_text(errors="replace")
        self.assertIn("Reading configuration from " + winetest.unix_to_windows_path(plant), trace)
        self.assertNotIn("Configuration file error", trace)
        self.assertIn("Shutting down server", trace)

    def test_the_default_configuration_is_the_programs_xml_file(self):
        (self.scratch / "MBus.xml").write_text(MINIMAL_CONFIGURATION)
        self.assertEqual(self.status()["ServerState"], "RUNNING (1)")
        self.tearDown()
        (self.scratch / "MBus.xml").unlink()
        self.assertEqual(self.status()["ServerState"], "NOCONFIG (3)")

    def test_iopccommon_across_the_process_boundary(self):
        self.assertEqual(self.client("commonerror", "0xC0040008").stdout,
                         "The item definition doesn't conform to the server's syntax.\n")
        self.assertEqual(self.client("errorstring", "0xC0048001").stdout, "QELCore: The transaction timed out.\n")
        denied = self.client("commonerror", "0x80070005").stdout
        self.assertTrue(denied.endswith("\n\n"), "the system text keeps its line break: %r" % denied)
        self.assertTrue(denied.strip(), denied)
        self.assertEqual(self.client("locales").stdout, "LocaleIDs: 0x00000800\n")
        self.assertEqual(self.client("locale").stdout, "LocaleID: 0x00000800\n")
        self.assertEqual(self.client("setlocale", "0x800").stdout, "SetLocaleID: ok\n")
        refused = self.client("setlocale", "0x409", check=False)
        self.assertNotEqual(refused.returncode, 0)
        self.assertIn("SetLocaleID: 0x80070057", refused.stdout)
        self.assertEqual(self.client("clientname", "Panel 7").stdout, "SetClientName: ok\n")
        self.assertEqual(self.client("clientname").stdout, "SetClientName: ok\n")

    def hold_and_stop_service(self, *hold_args):
        """Stops the service while a client holds a server object; returns the client's
        output and the seconds from the stop until the service process ended."""
        self.assertEqual(winetest.exit_code([self.program, "-Service"], timeout=BOUND), 0)
        start = winetest.run(["net", "start", "MBus"], timeout=BOUND)
        self.assertEqual(start.returncode, 0, start.stdout + start.stderr)
        winetest.wait_for(lambda: winetest.processes_of(self.scratch), BOUND, what="the service process")
        output = self.scratch / "client.txt"
        with winetest.BackgroundProgram([self.client_program, "Zantrel.MBus", "hold", "40", *hold_args],
                                        stdout=output) as holder:
            winetest.wait_for(lambda: output.exists() and "Holding" in output.read_text(errors="replace"),
                              BOUND, what="the client to hold its server")
            stopped_at = time.monotonic()
            stopper = subprocess.Popen(["wine", "net", "stop", "MBus"], stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                       env=winetest.wine_environment(), start_new_session=True)
            winetest.wait_for(lambda: not winetest.processes_of(self.scratch), BOUND, interval=0.1, what="the service to end")
            ended = time.monotonic() - stopped_at
            stopper.wait(timeout=BOUND)
            holder.stop()
        return output.read_text(errors="replace"), ended

    def test_a_service_stop_asks_a_holding_client_once(self):
        text, ended = self.hold_and_stop_service()
        self.assertEqual(text.count("ShutdownRequest: \"\""), 1, text)
        self.assertGreaterEqual(ended, 4.5, "the service waits for the client")
        self.assertLess(ended, 20)

    def test_a_client_stuck_in_its_shutdown_callback_does_not_hold_the_service(self):
        text, ended = self.hold_and_stop_service("block")
        self.assertIn("Blocking", text)
        self.assertLess(ended, 20, "the stop waits for the callback only so long")

    def test_a_client_that_releases_lets_the_service_end_at_once(self):
        text, ended = self.hold_and_stop_service("release")
        self.assertEqual(text.count("ShutdownRequest: \"\""), 1, text)
        self.assertIn("Released", text)
        self.assertLess(ended, 4.0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
