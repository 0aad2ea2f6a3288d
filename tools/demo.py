"""The demo: MBus.exe on the sample configuration (tools/samples/MBusSample.csv) under Wine.

Each step is one method of `Demo`, run in order by `main`:
  register          the OPC proxy/stub DLL and MBus.exe /RegServer
  configure         a copy of the sample whose TCP and UDP channels point at local ports
                    and whose serial channel at a pty (see `channel_ports`), the trace
                    folder, and the settings naming both (trace level 1: link events)
  show_status       a client lets COM start MBus.exe and shows its status
  validate_ids      the same client validates some item IDs of the sample
  wait_for_the_end  the client leaves; MBus.exe ends after its idle time
  show_trace        the trace log of the run
  unregister        the registration and the settings go again
"""
import shutil
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent / "wine"))
import mbusconfig  # noqa: E402
import winetest  # noqa: E402
from opcinteractive import OpcInteractive  # noqa: E402

BOUND = 60
PROGID = "Zantrel.MBus"
SETTINGS_KEY = r"HKLM\SOFTWARE\Zantrel\Vexmor Server"
SAMPLE = winetest.SOURCE_DIR / "tools" / "samples" / "MBusSample.csv"
TRACE_FILE = "Vexmor.LOG"
TRACE_LEVEL = 1  # link events and frames
# Tags of a TCP, a UDP and a serial meter (primary and secondary addresses), and status leaves.
DEMO_IDS = ["Plant_Tcp1.Heat_Meter1.Energy", "Plant_Tcp1.Heat_Meter1.Volume", "Udp1.Meter2.Id",
            "Serial1.Water.Volume", "Serial1.Channel_Enabled", "Udp1.Meter2.Statistics_OnLine"]
TYPE_NAMES = {2: "VT_I2", 3: "VT_I4", 4: "VT_R4", 5: "VT_R8", 8: "VT_BSTR", 11: "VT_BOOL", 19: "VT_UI4"}
RIGHT_NAMES = {0: "none", 1: "read", 2: "write", 3: "read/write"}


class DemoFailed(Exception):
    pass


class Demo:
    def __init__(self):
        self.server = winetest.build_program("MBus.exe")
        self.client = winetest.build_program("OpcClient.exe")
        self.program = winetest.unix_to_windows_path(self.server)
        self.folder = Path(tempfile.mkdtemp(prefix="mbus demo "))
        self.trace_folder = self.folder / "trace"
        self.trace_folder.mkdir()
        self.closed = mbusconfig.ClosedPorts()
        self.serial = mbusconfig.PtyComPorts()

    def register(self):
        print("registering the OPC proxy/stub DLL (regsvr32)")
        winetest.register_proxy_dll()
        print(f"registering {self.program} /RegServer")
        code = winetest.exit_code([self.program, "/RegServer"], timeout=BOUND)
        if code != 0:
            raise DemoFailed(f"MBus.exe /RegServer failed: {code:#x}")

    def channel_ports(self, text):
        """{channel: port} for the TCP and UDP channels: ports nobody serves, so the demo
        needs no meter (the channels stay off line)."""
        return self.closed.for_channels(text)

    def configure(self):
        text = SAMPLE.read_text()
        ports = self.channel_ports(text)
        text = mbusconfig.with_ports(text, ports)
        self.serial.map_all(mbusconfig.serial_ports(text))
        configuration = self.folder / SAMPLE.name
        configuration.write_text(text)
        print(f"configuration: {SAMPLE.relative_to(winetest.SOURCE_DIR)}, channels on local ports "
              + ", ".join(f"{name} {port}" for name, port in ports.items())
              + ", serial channels on COM" + ", COM".join(map(str, mbusconfig.serial_ports(text))) + " (a pty)")
        winetest.reg_set(SETTINGS_KEY, "ConfigurationFileName", winetest.unix_to_windows_path(configuration))
        winetest.reg_set(SETTINGS_KEY, "TraceFilePath", winetest.unix_to_windows_path(self.trace_folder))
        winetest.reg_set(SETTINGS_KEY, "TraceFileLevel", TRACE_LEVEL, "REG_DWORD")

    def session(self):
        print(f"OpcClient.exe {PROGID} -  (COM starts MBus.exe)")
        return OpcInteractive.connected(self.client, PROGID, BOUND)

    def show_status(self):
        result = winetest.run([self.client, PROGID, "status"], timeout=BOUND)
        for line in result.stdout.splitlines():
            print(f"  {line}")
        if result.returncode != 0 or "ServerState: RUNNING" not in result.stdout:
            raise DemoFailed("the server is not running")

    def validate_ids(self, session):
        print("validating item IDs of the sample (IOPCItemMgt::ValidateItems)")
        session.send("addgroup demo")
        answer = session.send("validate demo " + " ".join(DEMO_IDS))
        session.send("removegroup demo")
        if len(answer.items) != len(DEMO_IDS):
            raise DemoFailed(f"the client could not validate: {answer}")
        width = max(map(len, DEMO_IDS))
        for item in answer.items:
            if item.hr != 0:
                print(f"  {item['id']:<{width}}  error {item.hr:#010x}")
                continue
            vt, rights = int(item["vt"]), int(item["rights"], 16)
            print(f"  {item['id']:<{width}}  {TYPE_NAMES.get(vt, vt)}, {RIGHT_NAMES.get(rights, rights)}")
        if any(item.hr != 0 for item in answer.items):
            raise DemoFailed("an item ID of the sample did not validate")

    def wait_for_the_end(self):
        print("the client has left; MBus.exe ends after its idle time")
        started = time.monotonic()
        while winetest.processes_of(self.server) and time.monotonic() - started < 30:
            time.sleep(0.5)
        print("  MBus.exe is still running" if winetest.processes_of(self.server) else "  MBus.exe has ended")

    def show_trace(self):
        trace = self.trace_folder / TRACE_FILE
        print(f"trace log ({TRACE_FILE}):")
        for line in (trace.read_text(errors="replace").splitlines() if trace.exists() else ["(none)"]):
            print(f"  {line}")

    def unregister(self):
        print(f"removing the registration: {self.program} /UnregServer")
        winetest.exit_code([self.program, "/UnregServer"], timeout=BOUND)
        for name in ("ConfigurationFileName", "TraceFilePath", "TraceFileLevel"):
            winetest.run(["reg", "delete", SETTINGS_KEY, "/v", name, "/f"], timeout=BOUND)

    def close(self):
        self.serial.close()
        self.closed.close()
        shutil.rmtree(self.folder, ignore_errors=True)


def main():
    demo = Demo()
    try:
        demo.register()
        demo.configure()
        with demo.session() as session:
            demo.show_status()
            demo.validate_ids(session)
        demo.wait_for_the_end()
        demo.show_trace()
    except DemoFailed as failure:
        print(failure, file=sys.stderr)
        return 1
    finally:
        demo.unregister()
        demo.close()
    print("demo finished")
    return 0


if __name__ == "__main__":
    sys.exit(main())
