"""The demo: a simulated water and heat meter behind a TCP port, MBus.exe under Wine on
a configuration that names that port, and an OPC client that reads the meter's values
live through COM while the meter's readings move on; then the registration is removed."""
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
ROUNDS = 5
SETTINGS_KEY = r"HKLM\SOFTWARE\Zantrel\Vexmor Server"
# Identification 12345678, manufacturer code 2C2D, version 1, medium 07 (water), then
# access number, status and signature.
HEADER = "78 56 34 12 2D 2C 01 07 {access:02X} 00 00 00"
TAGS = [  # name, record, VARTYPE, gain, unit
    ("Volume", 1, 5, 0.001, "m3"),
    ("Energy", 2, 3, None, "kWh"),
    ("FlowTemperature", 3, 2, None, "C"),
    ("VolumeText", 1, 8, None, "l"),
]


def little_endian(value, size):
    return " ".join(f"{b:02X}" for b in value.to_bytes(size, "little", signed=True))


def telegram(step):
    """An RSP_UD of the demo meter at one step: volume in litres (Int32, VIF 13), energy
    in kWh (Int32, VIF 06) and flow temperature in C (Int16, VIF 5B)."""
    records = (f"04 13 {little_endian(1234567 + 37 * step, 4)} "
               f"04 06 {little_endian(4711 + 5 * step, 4)} "
               f"02 5B {little_endian(60 + step % 3, 2)}")
    data = bytes.fromhex(HEADER.format(access=step % 256) + " " + records)
    body = bytes([0x08, 0x01, 0x72]) + data
    frame = bytes([0x68, len(body), len(body), 0x68]) + body + bytes([sum(body) % 256, 0x16])
    return " ".join(f"{b:02X}" for b in frame) + "\n"


def control(port, line):
    with socket.create_connection(("127.0.0.1", port), timeout=BOUND) as sock:
        sock.sendall((line + "\n").encode())
        return sock.makefile().readline().strip()


def main():
    scratch = Path(tempfile.mkdtemp(prefix="mbus demo "))
    frames = scratch / "telegrams"
    frames.mkdir()
    for step in range(ROUNDS):
        (frames / f"step{step}.hex").write_text(telegram(step))
    print("starting the meter simulator (tools/mbus_simulator.py) on a free TCP port")
    simulator = subprocess.Popen(
        [sys.executable, str(TOOLS / "mbus_simulator.py"), "--frames", str(frames), "--tcp", "0",
         "--log", str(scratch / "simulator.log"), "--slave", "tcp:1:step0.hex"],
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    program = None
    try:
        ready = json.loads(simulator.stdout.readline())
        print(f"  meter 1 answers on 127.0.0.1:{ready['tcp']}")
        server = scratch / "MBus.exe"
        shutil.copy2(winetest.build_program("MBus.exe"), server)
        (server.with_suffix(".xml")).write_text(
            mbusconfig.root_row() + mbusconfig.tcp_channel_row("Plant", ready["tcp"])
            + mbusconfig.device_row("Plant", "Meter1", 1)
            + "".join(mbusconfig.tag_row("Plant", "Meter1", name, record, vartype, gain=gain, unit=unit)
                      for name, record, vartype, gain, unit in TAGS))
        print(f"  configuration {server.with_suffix('.xml').name}: channel Plant, device Meter1, "
              f"tags {', '.join(t[0] for t in TAGS)}")
        program = winetest.unix_to_windows_path(server)
        print("registering the OPC proxy/stub DLL and the server (MBus.exe /RegServer)")
        winetest.register_proxy_dll(timeout=BOUND)
        code = winetest.exit_code([program, "/RegServer"], timeout=BOUND)
        if code != 0:
            print(f"MBus.exe /RegServer failed: {code:#x}", file=sys.stderr)
            return 1
        winetest.reg_set(SETTINGS_KEY, "IdleTimeToShutdown", 0, "REG_DWORD")
        client = winetest.build_program("OpcClient.exe")
        print("OpcClient.exe Zantrel.MBus status  (COM starts MBus.exe)")
        result = winetest.run([client, "Zantrel.MBus", "status"], timeout=BOUND)
        for line in result.stdout.splitlines():
            print(f"  {line}")
        print("OpcClient.exe reads the meter's tags from the device, the meter moves on between reads")
        items = [f"Plant.Meter1.{t[0]}" for t in TAGS]
        with OpcInteractive(client, "Zantrel.MBus", BOUND) as session:
            session.send("addgroup demo rate=1000")
            session.send("additems demo " + " ".join(items))
            for step in range(ROUNDS):
                control(ready["control"], f"telegrams tcp1 step{step}.hex")
                answer = session.send("read demo device " + " ".join(items))
                shown = []
                for item, (name, _, _, _, unit) in zip(answer.items, TAGS):
                    value = item["value"] if int(item["quality"], 16) == 0xC0 else f"(quality {item['quality']})"
                    shown.append(f"{name}={value} {unit}")
                print(f"  {answer.items[0]['time']}  " + "  ".join(shown))
                time.sleep(1)
        rx = [line.split("\t")[3] for line in (scratch / "simulator.log").read_text().splitlines()
              if line.split("\t")[2:3] == ["rx"]]
        print(f"the meter received {len(rx)} requests, the last ones: {', '.join(rx[-2:])}")
    finally:
        if program:
            print(f"removing the registration: {program} /UnregServer")
            winetest.exit_code([program, "/UnregServer"], timeout=BOUND)
            winetest.reg_delete_key(SETTINGS_KEY)
        simulator.kill()
        simulator.wait()
        simulator.stdout.close()
        shutil.rmtree(scratch, ignore_errors=True)
    print("demo finished")
    return 0


if __name__ == "__main__":
    sys.exit(main())
