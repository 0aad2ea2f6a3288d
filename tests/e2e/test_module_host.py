"""The server program's host under Wine: the registration switches with their registry
tree and exit codes, the service installation, activation by a COM client with the idle
shutdown, an unregistered start, and the Windows service run through Wine's service
manager. Module and service events are read from the text event-log writer's file."""
import datetime
import os
import shutil
import signal
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools" / "wine"))
import winetest  # noqa: E402

BOUND = 60
CLSID = "{5B1C7E20-9D4A-4F63-8E21-3C7A90D4B6E5}"
APPID = "{7E40A1C3-2B8F-4D95-A6C0-1F93E8B27D44}"
LIBID = "{C31F0B6A-58E2-4A7D-9B14-6D2E07F5A389}"
EVENT_SOURCE_KEY = r"HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\MBus"
SERVICE_KEY = r"HKLM\SYSTEM\CurrentControlSet\Services\MBus"
LOGGING_KEY = r"HKLM\SOFTWARE\EventLogging\MBus"
SETTINGS_KEY = r"HKLM\SOFTWARE\Zantrel\Vexmor Server"
# Keys the scripts create and remove again, and parents that stay (NoRemove).
OWN_KEYS = [rf"HKCR\AppID\{APPID}", r"HKCR\AppID\MBus.EXE", r"HKCR\Zantrel.MBus.2", r"HKCR\Zantrel.MBus",
            rf"HKCR\CLSID\{CLSID}", EVENT_SOURCE_KEY, rf"HKCR\TypeLib\{LIBID}"]
KEPT_PARENTS = [r"HKCR\AppID", r"HKCR\CLSID", r"HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application"]

# Module and service event codes (id AND 0xFFFF).
STARTING, STOPPING, STOPPED, STARTED = 22, 23, 24, 25
SERVICE_STOPPED, START_PENDING, STOP_PENDING, RUNNING = 15, 16, 17, 18


def reg_path(path):
    return str(path).replace("\\", "\\\\")


def expected_export(program):
    """The tree of the two registry scripts, the categories and the type library."""
    raw = reg_path(program)
    module = f'\\"{raw}\\"' if " " in program else raw
    folder = reg_path(program.rsplit("\\", 1)[0])
    return {
        rf"HKCR\AppID\{APPID}": f"""[HKEY_CLASSES_ROOT\\AppID\\{APPID}]
@="MBus"
""",
        r"HKCR\AppID\MBus.EXE": f"""[HKEY_CLASSES_ROOT\\AppID\\MBus.EXE]
"AppID"="{APPID}"
""",
        r"HKCR\Zantrel.MBus.2": f"""[HKEY_CLASSES_ROOT\\Zantrel.MBus.2]
@="Zantrel Vexmor Server"

[HKEY_CLASSES_ROOT\\Zantrel.MBus.2\\CLSID]
@="{CLSID}"
""",
        r"HKCR\Zantrel.MBus": f"""[HKEY_CLASSES_ROOT\\Zantrel.MBus]
@="Zantrel Vexmor Server"

[HKEY_CLASSES_ROOT\\Zantrel.MBus\\CLSID]
@="{CLSID}"

[HKEY_CLASSES_ROOT\\Zantrel.MBus\\CurVer]
@="Zantrel.MBus.2"

[HKEY_CLASSES_ROOT\\Zantrel.MBus\\OPC]
"Vendor"="Zantrel"
""",
        rf"HKCR\CLSID\{CLSID}": f"""[HKEY_CLASSES_ROOT\\CLSID\\{CLSID}]
@="Zantrel Vexmor Server"
"AppID"="{APPID}"

[HKEY_CLASSES_ROOT\\CLSID\\{CLSID}\\Implemented Categories]

[HKEY_CLASSES_ROOT\\CLSID\\{CLSID}\\Implemented Categories\\{{63D5F432-CFE4-11D1-B2C8-0060083BA1FB}}]

[HKEY_CLASSES_ROOT\\CLSID\\{CLSID}\\Implemented Categories\\{{CC603642-66D7-48F1-B69A-B625E73652D7}}]

[HKEY_CLASSES_ROOT\\CLSID\\{CLSID}\\LocalServer32]
@="{module}"

[HKEY_CLASSES_ROOT\\CLSID\\{CLSID}\\ProgID]
@="Zantrel.MBus.2"

[HKEY_CLASSES_ROOT\\CLSID\\{CLSID}\\TypeLib]
@="{LIBID}"

[HKEY_CLASSES_ROOT\\CLSID\\{CLSID}\\VersionIndependentProgID]
@="Zantrel.MBus"
""",
        EVENT_SOURCE_KEY: f"""[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\MBus]
"CategoryCount"=dword:00000003
"CategoryMessageFile"="{raw}"
"EventMessageFile"="{raw}"
"TypesSupported"=dword:00000007
""",
        rf"HKCR\TypeLib\{LIBID}": f"""[HKEY_CLASSES_ROOT\\TypeLib\\{LIBID}]

[HKEY_CLASSES_ROOT\\TypeLib\\{LIBID}\\1.0]
@="MBus 1.0 Type Library"

[HKEY_CLASSES_ROOT\\TypeLib\\{LIBID}\\1.0\\0]

[HKEY_CLASSES_ROOT\\TypeLib\\{LIBID}\\1.0\\0\\win64]
@="{raw}"

[HKEY_CLASSES_ROOT\\TypeLib\\{LIBID}\\1.0\\FLAGS]
@="8"

[HKEY_CLASSES_ROOT\\TypeLib\\{LIBID}\\1.0\\HELPDIR]
@="{folder}"
""",
    }


def export(key, scratch):
    """The key's .reg export without its header, or None when it is missing."""
    target = scratch / "export.reg"
    if target.exists():
        target.unlink()
    if winetest.reg(["export", key, winetest.unix_to_windows_path(target), "/y"], timeout=BOUND) is None:
        return None
    text = target.read_bytes().decode("utf-16").replace("\r\n", "\n")
    return text.split("\n", 2)[2].rstrip("\n") + "\n"


def set_dword(key, name, value):
    """reg.exe under Wine now and then refuses a write while other processes start:
    try again a few times."""
    for attempt in range(3):
        try:
            winetest.reg_set(key, name, value, "REG_DWORD")
            return
        except Exception:
            if attempt == 2:
                raise
            time.sleep(0.5)


def key_exists(key):
    return winetest.reg_key_exists(key, timeout=BOUND)


class Events:
    """The text event-log writer's file: one event a line, tab-separated."""

    def __init__(self, path):
        self.path = path

    def clear(self):
        self.path.write_text("")

    def lines(self):
        if not self.path.exists():
            return []
        return [line.split("\t") for line in self.path.read_text(errors="replace").splitlines() if line.strip()]

    def codes(self):
        return [int(fields[5]) for fields in self.lines()]

    def time_of(self, code):
        for fields in self.lines():
            if int(fields[5]) == code:
                return datetime.datetime.strptime(fields[0], "%Y/%m/%d %H:%M:%S.%f")
        return None


class ModuleHostTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = Path(tempfile.mkdtemp(prefix="mbus host "))
        cls.plain_root = Path(tempfile.mkdtemp(prefix="mbushost_"))
        cls.plain_folder = cls.plain_root / "plain"
        cls.blank_folder = cls.scratch / "with blank"
        cls.switch_folder = cls.scratch / "x -RegServer"  # a switch-like folder name
        for folder in (cls.plain_folder, cls.blank_folder, cls.switch_folder):
            folder.mkdir()
            shutil.copy2(winetest.build_program("MBus.exe"), folder / "MBus.exe")
        cls.program = winetest.unix_to_windows_path(cls.blank_folder / "MBus.exe")
        cls.client = winetest.build_program("OpcClient.exe")
        winetest.register_proxy_dll()
        cls.events = Events(cls.scratch / "events.log")
        winetest.reg_set(LOGGING_KEY, "LogType", 2, "REG_DWORD")
        winetest.reg_set(LOGGING_KEY, "FileName", winetest.unix_to_windows_path(cls.events.path))

    @classmethod
    def tearDownClass(cls):
        winetest.run(["net", "stop", "MBus"], timeout=BOUND)
        winetest.exit_code([cls.program, "/UnregServer"], timeout=BOUND)
        for pid in winetest.processes_of(cls.scratch) + winetest.processes_of(cls.plain_root):
            os.kill(pid, signal.SIGKILL)
        winetest.reg_delete_key(LOGGING_KEY)
        winetest.reg_delete_key(SETTINGS_KEY)
        shutil.rmtree(cls.scratch, ignore_errors=True)
        shutil.rmtree(cls.plain_root, ignore_errors=True)

    def setUp(self):
        self.assertEqual(winetest.exit_code([self.program, "/UnregServer"], timeout=BOUND), 0)
        winetest.reg_delete_key(SETTINGS_KEY)
        self.events.clear()

    def run_program(self, *args, program=None):
        return winetest.exit_code([program or self.program, *args], timeout=BOUND)

    def assert_registered(self, registered):
        self.assertEqual(key_exists(rf"HKCR\CLSID\{CLSID}"), registered)

    def wait_until_gone(self, timeout=BOUND):
        winetest.wait_for(lambda: not winetest.processes_of(self.scratch), timeout, interval=0.1, what="MBus.exe to end")

    def test_registration_writes_and_removes_the_exact_tree(self):
        for folder in (self.plain_folder, self.blank_folder):
            with self.subTest(folder=folder.name):
                program = winetest.unix_to_windows_path(folder / "MBus.exe")
                self.assertEqual(self.run_program("/RegServer", program=program), 0)
                for key, expected in expected_export(program).items():
                    self.assertEqual(export(key, self.scratch), expected, key)
                self.assertIsNone(winetest.reg_get(rf"HKCR\AppID\{APPID}", "LocalService"))
                self.assertEqual(self.run_program("/UnregServer", program=program), 0)
                for key in OWN_KEYS:
                    self.assertFalse(key_exists(key), key)
                for key in KEPT_PARENTS:
                    self.assertTrue(key_exists(key), key)
        self.assertEqual(self.events.codes(), [], "registration commands log nothing")

    def test_command_line_cases_and_exit_codes(self):
        not_registered = 2  # ERROR_FILE_NOT_FOUND of the AppID key: a normal run
        cases = [
            (["-RegServerX"], not_registered, False),
            (["-Services"], not_registered, False),
            (["unknown", "words"], not_registered, False),
            ([], not_registered, False),
            (["/regserver"], 0, True),
            (["-UnregServer", "-RegServer"], 0, False),  # the first switch wins
            (["-REGSERVER", "more", "text"], 0, True),
            (["/unregSERVER"], 0, False),
            (["-Embedding", "/RegServer"], 0, True),
            (["-UnregServer"], 0, False),
            (["-UnregServer"], 0, False),  # nothing left to remove is no failure
        ]
        for args, code, registered in cases:
            with self.subTest(args=args):
                self.assertEqual(self.run_program(*args), code)
                self.assert_registered(registered)
        # A "-RegServer" in the folder name is not a switch.
        switch_program = winetest.unix_to_windows_path(self.switch_folder / "MBus.exe")
        self.assertEqual(self.run_program(program=switch_program), not_registered)
        self.assert_registered(False)
        self.assertEqual(self.events.codes(), [], "an unregistered start reports nothing")

    def test_service_registration_creates_the_service_and_the_appid_values(self):
        self.assertEqual(self.run_program("-Service"), 0)
        self.assertEqual(winetest.reg_get(SERVICE_KEY, "Type"), ("REG_DWORD", "0x10"))
        self.assertEqual(winetest.reg_get(SERVICE_KEY, "Start"), ("REG_DWORD", "0x3"))
        self.assertEqual(winetest.reg_get(SERVICE_KEY, "ErrorControl"), ("REG_DWORD", "0x1"))
        self.assertEqual(winetest.reg_get(SERVICE_KEY, "ImagePath"), ("REG_SZ", f'"{self.program}"'))
        self.assertEqual(winetest.reg_get(SERVICE_KEY, "DependOnService"), ("REG_MULTI_SZ", "RPCSS"))
        self.assertEqual(winetest.reg_get(SERVICE_KEY, "DisplayName"), ("REG_SZ", "MBus"))
        appid = rf"HKCR\AppID\{APPID}"
        self.assertEqual(winetest.reg_get(appid, "LocalService"), ("REG_SZ", "MBus"))
        self.assertEqual(winetest.reg_get(appid, "ServiceParameters"), ("REG_SZ", "-Service"))
        self.assertEqual(export(rf"HKCR\CLSID\{CLSID}", self.scratch),
                         expected_export(self.program)[rf"HKCR\CLSID\{CLSID}"])

        # Registering again replaces the service; a local-server registration removes it.
        self.assertEqual(self.run_program("-Service"), 0)
        self.assertTrue(key_exists(SERVICE_KEY))
        self.assertEqual(self.run_program("/RegServer"), 0)
        self.assertFalse(key_exists(SERVICE_KEY))
        self.assertIsNone(winetest.reg_get(appid, "LocalService"))
        self.assertEqual(self.run_program("-Service"), 0)
        self.assertEqual(self.run_program("/UnregServer"), 0)
        self.assertFalse(key_exists(SERVICE_KEY))
        self.assertFalse(key_exists(appid))

    def activate_and_release(self):
        """A client's status call starts MBus.exe; returns the server's time of the call."""
        result = winetest.run([self.client, "Zantrel.MBus", "status"], timeout=BOUND)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("VendorInfo: Zantrel", result.stdout)
        current = [line for line in result.stdout.splitlines() if line.startswith("CurrentTime: ")][0]
        return datetime.datetime.strptime(current.split(": ", 1)[1], "%Y-%m-%dT%H:%M:%S.%fZ")

    def local_offset(self, utc_reference):
        """The text log writes local time: its offset, to the quarter hour."""
        logged = self.events.time_of(STARTED)
        quarters = round((logged - utc_reference).total_seconds() / 900)
        return datetime.timedelta(seconds=quarters * 900)

    def test_client_activation_and_idle_shutdown(self):
        self.assertEqual(self.run_program("/RegServer"), 0)
        idle, pause = 1.5, 0.7
        set_dword(SETTINGS_KEY, "IdleTimeToShutdown", int(idle * 1000))
        set_dword(SETTINGS_KEY, "SleepPauseToFinish", int(pause * 1000))
        called = self.activate_and_release()
        self.wait_until_gone()
        self.assertEqual(self.events.codes(), [STARTING, STARTED, STOPPING, STOPPED])
        for fields in self.events.lines():
            self.assertEqual(fields[9:], [fields[9], "1.00.0.1"])
            self.assertTrue(fields[9].isdigit(), "the process id")
        offset = self.local_offset(called)
        stopping = self.events.time_of(STOPPING) - offset
        stopped = self.events.time_of(STOPPED) - offset
        self.assertGreaterEqual((stopping - called).total_seconds(), idle - 0.05)
        self.assertLess((stopping - called).total_seconds(), idle + 10)
        self.assertGreaterEqual((stopped - stopping).total_seconds(), pause - 0.05)
        self.assertLess((stopped - stopping).total_seconds(), pause + 5)

    def test_client_activation_without_idle_time_ends_at_once(self):
        self.assertEqual(self.run_program("/RegServer"), 0)
        set_dword(SETTINGS_KEY, "IdleTimeToShutdown", 0)
        set_dword(SETTINGS_KEY, "SleepPauseToFinish", 3000)
        called = self.activate_and_release()
        self.wait_until_gone()
        self.assertEqual(self.events.codes(), [STARTING, STARTED, STOPPING, STOPPED])
        offset = self.local_offset(called)
        stopped = self.events.time_of(STOPPED) - offset
        # No idle wait and no pause before COM goes.
        self.assertLess((stopped - called).total_seconds(), 2.5)

    def test_service_start_and_stop_through_the_service_manager(self):
        self.assertEqual(self.run_program("-Service"), 0)
        start = winetest.run(["net", "start", "MBus"], timeout=BOUND)
        self.assertEqual(start.returncode, 0, start.stdout + start.stderr)
        winetest.wait_for(lambda: RUNNING in self.events.codes(), BOUND, what="the service to run")
        self.assertTrue(winetest.processes_of(self.scratch), "the service runs the program")
        # Registering again while it runs stops and replaces the service.
        self.assertEqual(self.run_program("-Service"), 0)
        winetest.wait_for(lambda: SERVICE_STOPPED in self.events.codes(), BOUND, what="the service to stop")
        self.wait_until_gone()
        expected = [START_PENDING, STARTING, STARTED, RUNNING, STOP_PENDING, STOPPING, STOPPED, SERVICE_STOPPED]
        self.assertEqual(self.events.codes(), expected)

        self.events.clear()
        start = winetest.run(["net", "start", "MBus"], timeout=BOUND)
        self.assertEqual(start.returncode, 0, start.stdout + start.stderr)
        winetest.wait_for(lambda: RUNNING in self.events.codes(), BOUND, what="the service to run again")
        stop = winetest.run(["net", "stop", "MBus"], timeout=BOUND)
        self.assertEqual(stop.returncode, 0, stop.stdout + stop.stderr)
        winetest.wait_for(lambda: SERVICE_STOPPED in self.events.codes(), BOUND, what="the service to stop")
        self.wait_until_gone()
        self.assertEqual(self.events.codes(), expected)
        service_lines = [f for f in self.events.lines() if int(f[5]) in (START_PENDING, RUNNING, STOP_PENDING, SERVICE_STOPPED)]
        for fields in service_lines:
            self.assertEqual((fields[3], fields[9:]), ("2", ["MBus"]))


if __name__ == "__main__":
    unittest.main(verbosity=2)
