"""The test base of every end-to-end test against OpcFixtureServer.exe: a copy of the
server registered for the tests of a class, ending with its last client."""
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools" / "wine"))
import winetest  # noqa: E402

BOUND = 60
# Registration starts the prefix's first programs, slow beside the unit tests' load.
SETUP_BOUND = 180
PROGID = "MBusTest.OpcFixtureServer"
SETTINGS_KEY = r"HKLM\SOFTWARE\MBusTest\OpcFixtureServer"


class OpcFixtureCase(unittest.TestCase):
    """Registers a copy of OpcFixtureServer.exe for the tests of a class; the server ends
    with each client. A class adds server settings (DWORDs) in `fixture_settings`."""

    fixture_settings = {}

    @classmethod
    def setUpClass(cls):
        winetest.copy_server_for_client(cls, "OpcFixtureServer.exe", "opc fixture ")
        winetest.reg_delete_key(SETTINGS_KEY)
        code = winetest.exit_code([cls.program, "/RegServer"], timeout=SETUP_BOUND)
        if code != 0:
            raise AssertionError(f"/RegServer gave {code:#x}")
        # The server ends as soon as its last client has gone.
        winetest.reg_set(SETTINGS_KEY, "IdleTimeToShutdown", 0, "REG_DWORD")
        for name, value in cls.fixture_settings.items():
            winetest.reg_set(SETTINGS_KEY, name, value, "REG_DWORD")

    @classmethod
    def tearDownClass(cls):
        winetest.reg_delete_key(SETTINGS_KEY)
        cls.server.close(timeout=BOUND)

    def tearDown(self):
        winetest.wait_for(lambda: not winetest.processes_of(self.scratch), BOUND, interval=0.1,
                          what="OpcFixtureServer.exe to end")
