"""The built-in demo: start MBus.exe under Wine and show that it runs."""
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent / "wine"))
import winetest  # noqa: E402


def main():
    server = winetest.build_program("MBus.exe")
    print(f"starting {server.name} under Wine ({winetest.unix_to_windows_path(server)})")
    with winetest.BackgroundProgram([server]) as program:
        for second in range(1, 6):
            time.sleep(1)
            state = "running" if program.running() else "ended"
            print(f"  {second} s: MBus.exe {state}")
            if not program.running():
                print("MBus.exe ended early", file=sys.stderr)
                return 1
        print("stopping MBus.exe")
    print("demo finished")
    return 0


if __name__ == "__main__":
    sys.exit(main())
