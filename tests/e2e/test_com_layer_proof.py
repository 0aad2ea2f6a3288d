"""The COM template layer across processes: a test server built on the layer, installed
under a path with a blank and registered by its own registry script, is activated out of
process by a client that checks every call shape through the proxy/stub DLL. The server
ends with its last reference; a killed client leaves nothing hanging."""
import re
import shutil
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools" / "wine"))
import winetest  # noqa: E402

SERVER_CLSID = "{8E3A51C7-4D2B-4F0E-9A61-C5B7D2E83F14}"
CLASS_KEY = rf"HKCR\CLSID\{SERVER_CLSID}"
STATE_KEY = r"HKCU\Software\MBusTest\OpcTestServer"
BOUND = 60


def server_state():
    value = winetest.reg_get(STATE_KEY, "State")
    return value[1] if value else ""


class ComLayerProofTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.client = winetest.build_program("OpcProofClient.exe")
        winetest.register_proxy_dll()
        # Installed where the path holds a blank, so LocalServer32 must be quoted.
        cls.folder = Path(tempfile.mkdtemp(prefix="com proof "))
        cls.server = cls.folder / "OpcTestServer.exe"
        shutil.copy2(winetest.build_program("OpcTestServer.exe"), cls.server)
        cls.server_path = winetest.unix_to_windows_path(cls.server)
        result = winetest.run([cls.server, "-RegServer"], timeout=BOUND)
        if result.returncode != 0:
            raise RuntimeError(f"OpcTestServer -RegServer failed: {result.returncode}")

    @classmethod
    def tearDownClass(cls):
        winetest.run([cls.server, "-UnregServer"], timeout=BOUND)
        shutil.rmtree(cls.folder, ignore_errors=True)

    def setUp(self):
        winetest.reg_set(STATE_KEY, "State", "none")

    def tearDown(self):
        # A server left behind by a failed check must not outlive the test.
        winetest.run([self.client, "stop"], timeout=BOUND)
        winetest.wait_for(lambda: server_state() in ("stopped", "none"), BOUND, what="the server to end")

    def test_registry_script_registered_the_class(self):
        self.assertEqual(winetest.reg_default(rf"{CLASS_KEY}\LocalServer32"), f'"{self.server_path}"')
        self.assertEqual(winetest.reg_get(CLASS_KEY, "ModulePath"), ("REG_SZ", self.server_path))
        self.assertEqual(winetest.reg_default(rf"{CLASS_KEY}\ProgID"), "MBusTest.OpcLayerServer")
        self.assertEqual(winetest.reg_default(r"HKCR\MBusTest.OpcLayerServer\CLSID"), SERVER_CLSID)
        categories = winetest.run(["reg", "query", rf"{CLASS_KEY}\Implemented Categories"], timeout=BOUND).stdout
        self.assertIn("{63D5F432-CFE4-11D1-B2C8-0060083BA1FB}", categories.upper())
        self.assertIn("{CC603642-66D7-48F1-B69A-B625E73652D7}", categories.upper())

    def test_every_call_crosses_the_process_boundary(self):
        result = winetest.run([self.client, "check"], timeout=BOUND)
        summary = re.search(r"^proof: (\d+) ok, (\d+) failed$", result.stdout, re.M)
        self.assertIsNotNone(summary, result.stdout + result.stderr)
        self.assertNotIn("FAILED", result.stdout)
        self.assertEqual(int(summary.group(2)), 0, result.stdout)
        self.assertGreaterEqual(int(summary.group(1)), 30, result.stdout)
        self.assertEqual(result.returncode, 0, result.stdout)
        # The last reference went with the client: the server ends by itself.
        winetest.wait_for(lambda: server_state() == "stopped", BOUND, what="the server to end after its client")

    def test_killed_client_leaves_nothing_hanging(self):
        winetest.kill_client_holding_server(self.client, server_state, BOUND)


class ComLayerUnregisterTest(unittest.TestCase):
    def test_unregister_removes_the_class(self):
        server = winetest.build_program("OpcTestServer.exe")
        path = winetest.unix_to_windows_path(server)
        self.assertEqual(winetest.run([server, "-RegServer"], timeout=BOUND).returncode, 0)
        self.assertEqual(winetest.reg_default(rf"{CLASS_KEY}\LocalServer32"), path)  # no blank: not quoted
        self.assertEqual(winetest.run([server, "-UnregServer"], timeout=BOUND).returncode, 0)
        self.assertIsNone(winetest.reg_default(CLASS_KEY))
        self.assertIsNone(winetest.reg_default(r"HKCR\MBusTest.OpcLayerServer"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
