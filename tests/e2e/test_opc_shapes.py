"""Every string and array shape of the OPC interfaces crosses a process boundary through
our proxy/stub DLL: a raw-COM test server answers, a client checks each answer. A client
that is killed while it holds the server must not leave anything hanging."""
import re
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools" / "wine"))
import winetest  # noqa: E402

SERVER_CLSID = "{AC2BE21C-808B-4E71-AB0D-B8794044C58F}"
SERVER_PROGID = "MBusTest.OpcShapeServer"
STATE_KEY = r"HKCU\Software\MBusTest\OpcShapeServer"
SHAPE_COUNT = 19
BOUND = 60


def server_state():
    value = winetest.reg_get(STATE_KEY, "State")
    return value[1] if value else ""


class OpcShapesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = winetest.build_program("OpcShapeServer.exe")
        cls.client = winetest.build_program("OpcShapeClient.exe")
        cls.opc_client = winetest.build_program("OpcClient.exe")
        winetest.register_proxy_dll()
        key = rf"HKCR\CLSID\{SERVER_CLSID}\LocalServer32"
        winetest.run(["reg", "add", key, "/ve", "/d", winetest.unix_to_windows_path(cls.server), "/f"],
                     timeout=BOUND, check=True)
        winetest.run(["reg", "add", rf"HKCR\{SERVER_PROGID}\CLSID", "/ve", "/d", SERVER_CLSID, "/f"],
                     timeout=BOUND, check=True)

    def setUp(self):
        winetest.reg_set(STATE_KEY, "State", "none")

    def tearDown(self):
        # A server left behind by a failed check must not outlive the test.
        winetest.run([self.client, "stop"], timeout=BOUND)
        winetest.wait_for(lambda: server_state() in ("stopped", "none"), BOUND, what="the server to end")

    def test_every_shape_crosses_the_process_boundary(self):
        result = winetest.run([self.client], timeout=BOUND)
        summary = re.search(r"^shapes: (\d+) ok, (\d+) failed$", result.stdout, re.M)
        self.assertIsNotNone(summary, result.stdout + result.stderr)
        self.assertNotIn("FAILED", result.stdout)
        self.assertEqual((int(summary.group(1)), int(summary.group(2))), (SHAPE_COUNT, 0), result.stdout)
        self.assertEqual(result.returncode, 0, result.stdout)
        # The last reference went with the client: the server ends by itself.
        winetest.wait_for(lambda: server_state() == "stopped", BOUND, what="the server to end after its client")

    def test_killed_client_leaves_nothing_hanging(self):
        winetest.kill_client_holding_server(self.client, server_state, BOUND)

    def test_client_tool_prints_every_status_field(self):
        for server in (SERVER_PROGID, SERVER_CLSID):
            with self.subTest(server=server):
                result = winetest.run([self.opc_client, server, "status"], timeout=BOUND)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                lines = result.stdout.splitlines()
                self.assertEqual(lines, [
                    "StartTime: 2024-01-02T03:04:05.000Z",
                    "CurrentTime: 2024-01-02T03:05:05.000Z",
                    "LastUpdateTime: 2024-01-02T03:04:35.000Z",
                    "ServerState: RUNNING (1)",
                    "GroupCount: 7",
                    "BandWidth: 4294967295",
                    "Version: 3.14.159",
                    "VendorInfo: Vendor \u00e4\u00f6\u00fc\u20ac\u65e5 for ",
                ])
                winetest.wait_for(lambda: server_state() == "stopped", BOUND, what="the server to end")
                winetest.reg_set(STATE_KEY, "State", "none")

    def test_client_tool_prints_error_strings(self):
        result = winetest.run([self.opc_client, SERVER_PROGID, "errorstring", "0xC0040007"], timeout=BOUND)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(result.stdout.strip(), "shape error 0xC0040007 \u00e4\u00f6\u00fc\u20ac\u65e5")

    def test_client_tool_failures_name_the_call_and_code(self):
        cases = (
            (["No.Such.Server", "status"], 1, "error: CLSIDFromProgID: 0x800401F3 (Invalid class string)"),
            (["{00000000-0000-0000-0000-00000000BEEF}", "status"], 1,
             "error: CoCreateInstance: 0x80040154 (Class not registered)"),
            ([SERVER_PROGID, "errorstring", "zz"], 2, "error: not a number: zz"),
            ([SERVER_PROGID, "nonsense"], 2, "usage: OpcClient.exe <progid|{clsid}> <command> [arguments]"),
        )
        for args, code, first_line in cases:
            with self.subTest(args=args):
                self.assertEqual(winetest.exit_code([self.opc_client, *args], timeout=BOUND), code)
                result = winetest.run([self.opc_client, *args], timeout=BOUND)
                self.assertEqual(result.stdout.splitlines()[0], first_line)


if __name__ == "__main__":
    unittest.main(verbosity=2)
