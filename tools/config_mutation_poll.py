#!/usr/bin/env python3
"""The configuration mutation run's poll part: configurations whose numeric fields sit at
their extremes (-1, 0, INT_MIN, INT_MAX, a number too large for 32 bits), each polled
through MBusPoll.exe against the meter simulator and then quit.

ConfigMutationRun.exe writes the variants of a plant configuration (two TCP channels, one
in an area and one connecting on demand, devices in and out of a group, primary and
secondary addresses, and a device that never answers). For each variant MBusPoll must start, its poll must end by itself
or when quit stops communication, and quit must end the program within QUIT_BOUND
seconds: a wait that a configured time makes endless fails it.

Usage: config_mutation_poll.py COUNT SEED (run under ctest, or from the project root
after a build). Exits 1 when a variant fails; its folder (configuration, trace log) is
kept and named.
"""
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

TOOLS = Path(__file__).resolve().parent
sys.path.insert(0, str(TOOLS))
sys.path.insert(0, str(TOOLS / "wine"))
import mbus_simulator as sim  # noqa: E402
import mbuspoll  # noqa: E402
import winetest  # noqa: E402
from mbuspoll import LINK_TCP, row  # noqa: E402

START_BOUND = 60.0  # s until MBusPoll is ready
POLL_WAIT = 2.0     # s a poll may take before quit is sent under it
QUIT_BOUND = 10.0   # s from quit to the end of MBusPoll
HEADER = "{id} 2D2C 01 07 0A 00 0000"
RECORDS = "0C13 78563412 02FD17 0000"
IDENTIFICATIONS = {"meter1": "78563412", "meter2": "78563412", "meter3": "21436587"}
SILENT_ADDRESS = 9  # no meter answers it: the response time-out runs out


def write_telegrams(folder):
    """One variable-structure telegram file per identification; returns the file names."""
    names = {}
    for identification in sorted(set(IDENTIFICATIONS.values())):
        data = bytes.fromhex(HEADER.format(id=identification).replace(" ", "") + RECORDS.replace(" ", ""))
        name = f"meter_{identification}.hex"
        (folder / name).write_text(sim.hex_text(sim.long_frame(0x08, 0, sim.CI_VARIABLE, data)) + "\n")
        names[identification] = name
    return names


def plant(port):
    """The configuration the variants start from, its channels on the simulator's port."""
    times = {8: 1, 9: 500, 10: 1000, 11: 20, 12: 0, 13: 2, 14: 1, 15: -1}
    return [
        row("[ROOT]", 19, {**times, 17: 0, 18: 2000}),
        row("[AREA]", 19, {5: "a1", 8: 0, 9: 400, 11: 10, 17: 0, 18: 1500}),
        row("[CHANNEL]", 35, {1: "c1", 5: "a1", 9: 450, 19: LINK_TCP, 20: "127.0.0.1", 21: port, 30: 500}),
        row("[CHANNEL]", 35, {1: "c2", 11: 30, 17: 1, 18: 1000, 19: LINK_TCP, 20: "127.0.0.1", 21: port,
                              30: 500}),
        row("[GROUP]", 17, {2: "g1", 9: 350, 10: 900, 12: 100}),
        row("[DEVICE]", 25, {1: "c1", 2: "g1", 3: "d1", 5: "a1", 11: 5, 19: 1}),
        row("[DEVICE]", 25, {1: "c2", 3: "d2", 19: 2, 24: 0}),
        row("[DEVICE]", 25, {1: "c1", 3: "d3", 5: "a1", 14: 0, 19: "87654321.2C2D.01.07"}),
        row("[DEVICE]", 25, {1: "c2", 3: "silent", 19: SILENT_ADDRESS}),
        row("[TAG]", 22, {1: "c1", 2: "g1", 3: "d1", 4: "t1", 5: "a1", 19: 1, 20: 1, 21: 5}),
        row("[TAG]", 22, {1: "c2", 3: "d2", 4: "t2", 19: 1, 20: 1, 21: 5}),
        row("[TAG]", 22, {1: "c1", 3: "d3", 4: "t3", 5: "a1", 19: 2, 20: 1, 21: 8}),
    ]


def variants(folder, base, count, seed):
    """{file name: the fields it set} as ConfigMutationRun.exe wrote them into folder."""
    program = winetest.build_program("ConfigMutationRun.exe")
    result = winetest.run([program, "extremes", count, seed, winetest.unix_to_windows_path(base),
                           winetest.unix_to_windows_path(folder)], timeout=START_BOUND, check=True)
    written, name = {}, None
    for line in result.stdout.splitlines():
        if line.startswith("file "):
            name = line.split(" ", 1)[1]
            written[name] = []
        elif name is not None and line:
            written[name].append(line)
    if len(written) != count:
        raise RuntimeError(f"ConfigMutationRun wrote {len(written)} of {count} files: {result.stdout}")
    return written


def poll_and_quit(folder, lines):
    """Problems of one variant (none: it passed) and the seconds its quit took."""
    try:
        poll = mbuspoll.PollProgram(folder, lines, level=1, bound=START_BOUND)
    except (RuntimeError, TimeoutError) as error:
        return [f"no start: {error}"], 0.0
    try:
        if poll.ready[-1] != "ready":
            return [f"not ready: {poll.ready}"], 0.0
        poll.send("poll")
        answered = poll.answer(POLL_WAIT)
        poll.bound = QUIT_BOUND
        started = time.monotonic()
        status = poll.quit()
        took = time.monotonic() - started
        problems = []
        if took > QUIT_BOUND:
            problems.append(f"quit took {took:.1f} s")
        if status != 0:
            problems.append(f"exit status {status}")
        if not poll.last_lines or poll.last_lines[-1] != "stopped":
            problems.append(f"no 'stopped': {poll.last_lines}")
        if not any(line.startswith("cycle ") for line in answered + poll.last_lines):
            problems.append("the poll did not end")
        return problems, took
    finally:
        poll.quit()


def main(count, seed):
    scratch = Path(tempfile.mkdtemp(prefix="config mutation poll "))
    failed = 0
    simulator = None
    try:
        frames = scratch / "frames"
        frames.mkdir()
        names = write_telegrams(frames)
        simulator = sim.Simulator(frames_folder=frames)
        link = simulator.add_tcp_link("tcp")
        for number, (slave, identification) in enumerate(sorted(IDENTIFICATIONS.items()), 1):
            simulator.add_slave("tcp", slave, number, [names[identification]])
        simulator.start()
        base = scratch / "plant.csv"
        base.write_text("\n".join(plant(link.port)) + "\n")
        out = scratch / "variants"
        out.mkdir()
        for name, fields in variants(out, base, count, seed).items():
            folder = scratch / name.replace(".csv", "")
            folder.mkdir()
            problems, took = poll_and_quit(folder, (out / name).read_text().splitlines())
            print(f"{name}: {'; '.join(fields)}: quit {took:.1f} s{': ' + '; '.join(problems) if problems else ''}",
                  flush=True)
            if problems:
                failed += 1
                print(f"  kept in {folder}", flush=True)
            else:
                shutil.rmtree(folder, ignore_errors=True)
    except (OSError, RuntimeError, subprocess.SubprocessError) as error:
        print(f"error: {error}", flush=True)
        failed += 1
    finally:
        if simulator is not None:
            simulator.stop()
    print(f"{count} variants, {failed} failed", flush=True)
    if failed == 0:
        shutil.rmtree(scratch, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print("usage: config_mutation_poll.py COUNT SEED", file=sys.stderr)
        sys.exit(2)
    sys.exit(main(int(sys.argv[1]), int(sys.argv[2])))
