"""The demo: MBus.exe on the sample configuration (tools/samples/MBusSample.csv) under Wine,
its TCP meter a simulated heat meter (tools/mbus_simulator.py) whose readings move on.

Each step is one method of `Demo`, run in order by `main`:
  register          the OPC proxy/stub DLL and MBus.exe /RegServer
  configure         a copy of the sample whose TCP channel points at the simulator, its
                    UDP channel at a local port nobody serves and its serial channel at a
                    pty (see `channel_ports`), read on every request (cache time 0), the
                    trace folder, and the settings naming both (trace level 1: link events)
  show_status       a client lets COM start MBus.exe and shows its status
  show_tree         the same client browses the address space: channels, devices, their
                    tags and status leaves, a line per branch
  validate_ids      it validates some item IDs of the sample
  show_values       it reads the TCP meter's tags from the device, the meter moving on
  wait_for_the_end  the client leaves; MBus.exe ends after its idle time
  show_trace        the trace log of the run
  unregister        the registration and the settings go again
"""
import json
import shutil
import socket
import subprocess
import sys
import tempfile
import time
from pathlib import Path

TOOLS = Path(__file__).resolve().parent
sys.path.insert(0, str(TOOLS / "wine"))
import mbusconfig  # noqa: E402
import winetest  # noqa: E402
from opcinteractive import OpcInteractive  # noqa: E402

BOUND = 60
PROGID = "Zantrel.MBus"
SETTINGS_KEY = r"HKLM\SOFTWARE\Zantrel\Vexmor Server"
SAMPLE = winetest.SOURCE_DIR / "tools" / "samples" / "MBusSample.csv"
TRACE_FILE = "Vexmor.LOG"
TRACE_LEVEL = 1  # link events and frames
TRACE_LINES_SHOWN = 40
# Tags of a TCP, a UDP and a serial meter (primary and secondary addresses), and status leaves.
DEMO_IDS = ["Plant_Tcp1.Heat_Meter1.Energy", "Plant_Tcp1.Heat_Meter1.Volume", "Udp1.Meter2.Id",
            "Serial1.Water.Volume", "Serial1.Channel_Enabled", "Udp1.Meter2.Statistics_OnLine"]
TYPE_NAMES = {2: "VT_I2", 3: "VT_I4", 4: "VT_R4", 5: "VT_R8", 8: "VT_BSTR", 11: "VT_BOOL", 19: "VT_UI4"}
RIGHT_NAMES = {0: "none", 1: "read", 2: "write", 3: "read/write"}
# The sample's TCP meter (primary address 1): its tags read record 1 (energy), 2 (volume)
# and the header's identification number.
METER_CHANNEL, METER_ADDRESS = "Tcp1", 1
METER_IDS = ["Plant_Tcp1.Heat_Meter1.Energy", "Plant_Tcp1.Heat_Meter1.Volume", "Plant_Tcp1.Heat_Meter1.Id"]
ROUNDS = 5
# Browse element flags, and how many leaf names a branch's line shows.
HAS_CHILDREN, IS_ITEM = 1, 2
LEAVES_SHOWN = 12
CACHE_TIME = 12  # column of the cache time in [ROOT], [GROUP] and [DEVICE] rows
# Identification 12345678, manufacturer code 2C2D, version 1, medium 04 (heat), then
# access number, status and signature.
HEADER = "78 56 34 12 2D 2C 01 04 {access:02X} 00 00 00"


def little_endian(value, size):
    return " ".join(f"{b:02X}" for b in value.to_bytes(size, "little", signed=True))


def telegram(step):
    """An RSP_UD of the demo meter at one step: energy in kWh (Int32, VIF 06) and volume
    in litres (Int32, VIF 13)."""
    records = f"04 06 {little_endian(4711 + 5 * step, 4)} 04 13 {little_endian(1234567 + 37 * step, 4)}"
    data = bytes.fromhex(HEADER.format(access=step % 256) + " " + records)
    body = bytes([0x08, METER_ADDRESS, 0x72]) + data
    frame = bytes([0x68, len(body), len(body), 0x68]) + body + bytes([sum(body) % 256, 0x16])
    return " ".join(f"{b:02X}" for b in frame) + "\n"


def without_cache_time(text):
    """Every [ROOT], [GROUP] and [DEVICE] row with cache time 0, so each read polls."""
    lines = []
    for line in text.splitlines():
        fields = line.split(",")
        if fields[0].strip().upper() in ("[ROOT]", "[GROUP]", "[DEVICE]") and len(fields) > CACHE_TIME:
            fields[CACHE_TIME] = "0"
        lines.append(",".join(fields))
    return "\n".join(lines) + "\n"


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
        self.simulator = None
        self.meter = None

    def start_meter(self):
        frames = self.folder / "telegrams"
        frames.mkdir()
        for step in range(ROUNDS):
            (frames / f"step{step}.hex").write_text(telegram(step))
        print("starting the meter simulator (tools/mbus_simulator.py) on a free TCP port")
        self.simulator = subprocess.Popen(
            [sys.executable, str(TOOLS / "mbus_simulator.py"), "--frames", str(frames), "--tcp", "0",
             "--log", str(self.folder / "simulator.log"), "--slave", f"tcp:{METER_ADDRESS}:step0.hex"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.meter = json.loads(self.simulator.stdout.readline())
        print(f"  heat meter {METER_ADDRESS} answers on 127.0.0.1:{self.meter['tcp']}")

    def control(self, line):
        with socket.create_connection(("127.0.0.1", self.meter["control"]), timeout=BOUND) as sock:
            sock.sendall((line + "\n").encode())
            return sock.makefile().readline().strip()

    def register(self):
        print("registering the OPC proxy/stub DLL (regsvr32)")
        winetest.register_proxy_dll()
        print(f"registering {self.program} /RegServer")
        code = winetest.exit_code([self.program, "/RegServer"], timeout=BOUND)
        if code != 0:
            raise DemoFailed(f"MBus.exe /RegServer failed: {code:#x}")

    def channel_ports(self, text):
        """{channel: port} for the TCP and UDP channels: the simulator for the TCP meter,
        ports nobody serves for the others (those channels stay off line)."""
        ports = self.closed.for_channels(text)
        ports[METER_CHANNEL] = self.meter["tcp"]
        return ports

    def configure(self):
        text = SAMPLE.read_text()
        ports = self.channel_ports(text)
        text = without_cache_time(mbusconfig.with_ports(text, ports))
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

    def show_tree(self, session):
        print("browsing the address space (IOPCBrowse::Browse): each branch with its leaves")
        self.show_branch(session, "", 0)

    def show_branch(self, session, item_id, depth):
        answer = session.send(f'browse3 "{item_id}"')
        if answer.call("Browse").hr not in (0, 1):
            raise DemoFailed(f"the client could not browse {item_id!r}: {answer}")
        elements = [(item["name"], int(item["flags"]), item["itemid"].replace("%20", " ")) for item in answer.items]
        leaves = [name for name, flags, _ in elements if flags & IS_ITEM]
        shown = ", ".join(leaves[:LEAVES_SHOWN])
        if len(leaves) > LEAVES_SHOWN:
            shown += f" and {len(leaves) - LEAVES_SHOWN} more"
        indent = "  " * depth
        if item_id:
            print(f"{indent}{item_id.rsplit('.', 1)[-1]}/" + (f"  {shown}" if shown else ""))
        elif shown:
            print(f"{indent}{shown}")
        for name, flags, child_id in elements:
            if flags & HAS_CHILDREN:
                self.show_branch(session, child_id, depth + 1)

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

    def show_values(self, session):
        print("reading the TCP meter's tags from the device; the meter moves on between reads")
        # An inactive group: no scan polls the meter beside the device reads, so every row
        # shows the values of one telegram.
        session.send("addgroup values active=0")
        session.send("additems values " + " ".join(METER_IDS))
        for step in range(ROUNDS):
            self.control(f"telegrams tcp{METER_ADDRESS} step{step}.hex")
            answer = session.send("read values device " + " ".join(METER_IDS))
            shown = []
            for item, item_id in zip(answer.items, METER_IDS):
                quality = int(item["quality"], 16)
                value = item["value"] if quality == 0xC0 else f"(quality {item['quality']})"
                shown.append(f"{item_id.rsplit('.', 1)[-1]}={value}")
            print(f"  {answer.items[0]['time']}  " + "  ".join(shown))
            time.sleep(1)
        session.send("removegroup values")
        requests = [line.split("\t")[3] for line in (self.folder / "simulator.log").read_text().splitlines()
                    if line.split("\t")[2:3] == ["rx"]]
        print(f"  the meter received {len(requests)} requests, the last ones: {', '.join(requests[-2:])}")

    def wait_for_the_end(self):
        print("the client has left; MBus.exe ends after its idle time")
        started = time.monotonic()
        while winetest.processes_of(self.server) and time.monotonic() - started < 30:
            time.sleep(0.5)
        print("  MBus.exe is still running" if winetest.processes_of(self.server) else "  MBus.exe has ended")

    def show_trace(self):
        trace = self.trace_folder / TRACE_FILE
        print(f"trace log ({TRACE_FILE}):")
        lines = trace.read_text(errors="replace").splitlines() if trace.exists() else ["(none)"]
        for line in lines[:TRACE_LINES_SHOWN]:
            print(f"  {line}")
        if len(lines) > TRACE_LINES_SHOWN:
            print(f"  ... and {len(lines) - TRACE_LINES_SHOWN} more lines")

    def unregister(self):
        print(f"removing the registration: {self.program} /UnregServer")
        winetest.exit_code([self.program, "/UnregServer"], timeout=BOUND)
        for name in ("ConfigurationFileName", "TraceFilePath", "TraceFileLevel"):
            winetest.run(["reg", "delete", SETTINGS_KEY, "/v", name, "/f"], timeout=BOUND)

    def close(self):
        if self.simulator:
            self.simulator.kill()
            self.simulator.wait()
            self.simulator.stdout.close()
        self.serial.close()
        self.closed.close()
        shutil.rmtree(self.folder, ignore_errors=True)


def main():
    demo = Demo()
    try:
        demo.register()
        demo.start_meter()
        demo.configure()
        with demo.session() as session:
            demo.show_status()
            demo.show_tree(session)
            demo.validate_ids(session)
            demo.show_values(session)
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
