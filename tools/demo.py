"""The built-in demo: register MBus.exe under Wine, let a COM client start it and show
its status, watch it end after the idle time, and remove the registration again."""
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent / "wine"))
import winetest  # noqa: E402

BOUND = 60


def server_running(server):
    """True while a process of the server program runs (Wine shows its Windows path)."""
    marker = winetest.unix_to_windows_path(server).encode()
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                if (entry / "cmdline").read_bytes().startswith(marker):
                    return True
            except OSError:
                pass
    return False


def main():
    server = winetest.build_program("MBus.exe")
    client = winetest.build_program("OpcClient.exe")
    proxy = winetest.build_program("OpcProxy.dll")
    program = winetest.unix_to_windows_path(server)

    print("registering the OPC proxy/stub DLL (regsvr32)")
    code = winetest.exit_code(["regsvr32", "/s", winetest.unix_to_windows_path(proxy)], timeout=BOUND)
    if code != 0:
        print(f"regsvr32 failed: {code:#x}", file=sys.stderr)
        return 1
    print(f"registering {program} /RegServer")
    code = winetest.exit_code([program, "/RegServer"], timeout=BOUND)
    if code != 0:
        print(f"MBus.exe /RegServer failed: {code:#x}", file=sys.stderr)
        return 1
    try:
        print("OpcClient.exe Zantrel.MBus status  (COM starts MBus.exe)")
        result = winetest.run([client, "Zantrel.MBus", "status"], timeout=BOUND)
        for line in result.stdout.splitlines():
            print(f"  {line}")
        if result.returncode != 0:
            print("the client failed", file=sys.stderr)
            return 1
        print("the client has left; MBus.exe ends after its idle time")
        started = time.monotonic()
        while server_running(server) and time.monotonic() - started < 30:
            time.sleep(0.5)
        print("  MBus.exe is still running" if server_running(server) else "  MBus.exe has ended")
    finally:
        print(f"removing the registration: {program} /UnregServer")
        winetest.exit_code([program, "/UnregServer"], timeout=BOUND)
    print("demo finished")
    return 0


if __name__ == "__main__":
    sys.exit(main())
