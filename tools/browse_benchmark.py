"""Browse benchmark on OpcFixtureServer.exe: 100,000 generated leaves in one branch and in
1,000 branches of 100, each with the hashed (NodeCollectionType 0) and the hashed and
sorted (3) collections; OpcBenchmark.exe --browse prints leaves per second for each.
Run with the Wine prefix started (MBUS_BINARY_DIR names the build tree):
    MBUS_BINARY_DIR=build bash tools/wine/prefix.sh start
    MBUS_BINARY_DIR=build python3 tools/browse_benchmark.py [leaves]"""
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent / "wine"))
import winetest  # noqa: E402

BOUND = 600
PROGID = "MBusTest.OpcFixtureServer"
SETTINGS_KEY = r"HKLM\SOFTWARE\MBusTest\OpcFixtureServer"
LEAVES = 100000


def main():
    leaves = int(sys.argv[1]) if len(sys.argv) > 1 else LEAVES
    server = winetest.build_program("OpcFixtureServer.exe")
    program = winetest.unix_to_windows_path(server)
    benchmark = winetest.build_program("OpcBenchmark.exe")
    winetest.register_proxy_dll()
    if winetest.exit_code([program, "/RegServer"], timeout=BOUND) != 0:
        print("OpcFixtureServer.exe /RegServer failed", file=sys.stderr)
        return 1
    try:
        winetest.reg_set(SETTINGS_KEY, "IdleTimeToShutdown", 0, "REG_DWORD")
        winetest.reg_set(SETTINGS_KEY, "BrowseLeaves", leaves, "REG_DWORD")
        for in_branches in (0, 1):
            for collection in (0, 3):
                winetest.reg_set(SETTINGS_KEY, "BrowseLeavesInBranches", in_branches, "REG_DWORD")
                winetest.reg_set(SETTINGS_KEY, "NodeCollectionType", collection, "REG_DWORD")
                shape = f"{leaves // 100} x 100" if in_branches else f"1 x {leaves}"
                print(f"{shape} leaves, NodeCollectionType {collection}")
                result = winetest.run([benchmark, PROGID, "--browse", "Browse.Many"], timeout=BOUND)
                for line in result.stdout.splitlines():
                    print(f"  {line}")
                # The server ends with its client; the next settings need a new process.
                time.sleep(2)
    finally:
        winetest.exit_code([program, "/UnregServer"], timeout=BOUND)
        winetest.reg_delete_key(SETTINGS_KEY)
    return 0


if __name__ == "__main__":
    sys.exit(main())
