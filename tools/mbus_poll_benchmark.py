#!/usr/bin/env python3
"""Poll-cycle benchmark of the M-Bus driver: MBusPoll.exe (under Wine) polls N meters of
the simulator once per link kind (TCP, UDP, a pty COM port) with init mode 1, pause 0
and cache 0, the simulator pacing every byte at the baud rate (11 bits a byte).

For each link, baud rate and N it prints the cycle time (QueryPerformanceCounter in
MBusPoll), the wire time of the same frames (requests and answers, from the
simulator's log), their ratio, and the time per exchange above the wire time. The goal
is at most the 10 ms answer polling step per exchange.

Run from the project root after a build: python3 tools/mbus_poll_benchmark.py
"""
import argparse
import sys
import tempfile
from pathlib import Path

TOOLS = Path(__file__).resolve().parent
sys.path.insert(0, str(TOOLS))
sys.path.insert(0, str(TOOLS / "wine"))
import mbus_simulator as sim  # noqa: E402
import mbuspoll  # noqa: E402
from mbuspoll import BAUD_INDEX, LINK_SERIAL, LINK_TCP, LINK_UDP  # noqa: E402

COM_PORT = 43
GOAL_MS = 10.0
LINK_KINDS = ("tcp", "udp", "pty")


def wire_ms(frames, baud):
    return sum(len(data) for *_, data in frames) * sim.BITS_PER_BYTE * 1000.0 / baud


def measure(link_kind, baud, meters, folder):
    """(cycle ms, wire ms, exchanges, good reads) of one measured cycle after a warm-up."""
    simulator = sim.Simulator(baud=baud)
    pty = None
    if link_kind == "tcp":
        channel = mbuspoll.channel_row("bus", LINK_TCP, port=simulator.add_tcp_link("bus").port)
    elif link_kind == "udp":
        channel = mbuspoll.channel_row("bus", LINK_UDP, port=simulator.add_udp_link("bus").port)
    else:
        pty = mbuspoll.ComPortPty(COM_PORT)
        simulator.add_serial_link("bus", fd=pty.master)
        channel = mbuspoll.channel_row("bus", LINK_SERIAL, com=COM_PORT, baud_index=BAUD_INDEX[baud])
    good = sorted(p.relative_to(simulator.folder).as_posix() for p in (simulator.folder / "good").glob("*.hex"))
    lines = [mbuspoll.root_row(retries=0, timeout=5000, back_off=0, pause=0, cache=0, telegrams=1, init_mode=1,
                               sub_code=-1), channel]
    for index in range(meters):
        address = 1 + index
        simulator.add_slave("bus", f"m{address}", address, [good[index % len(good)]])
        lines.append(mbuspoll.device_row("bus", f"m{address}", address))
    simulator.start()
    try:
        with mbuspoll.PollProgram(folder, lines, level=0, bound=600) as poll:
            if poll.ready[-1] != "ready":
                raise RuntimeError(f"MBusPoll: {poll.ready}")
            poll.poll("bus")  # warm-up: the first cycle after start
            before = len(simulator.log.frames("bus"))
            _, cycle = poll.poll("bus")
            frames = simulator.log.frames("bus")[before:]
    finally:
        simulator.stop()
        if pty:
            pty.close()
    exchanges = sum(1 for _, _, direction, _ in frames if direction == "rx")
    return cycle["us"] / 1000.0, wire_ms(frames, baud), exchanges, int(cycle["good"])


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--meters", type=int, nargs="+", default=[1, 10, 50])
    parser.add_argument("--baud", type=int, nargs="+", default=[2400, 9600])
    parser.add_argument("--links", nargs="+", default=list(LINK_KINDS), choices=LINK_KINDS)
    args = parser.parse_args(argv)
    print(f"{'link':5} {'baud':>5} {'N':>3} {'good':>4} {'exch':>5} {'cycle ms':>10} {'wire ms':>10} "
          f"{'ratio':>6} {'ms/exch above wire':>19}")
    worst = 0.0
    for link_kind in args.links:
        for baud in args.baud:
            for meters in args.meters:
                with tempfile.TemporaryDirectory(prefix="mbus bench ") as folder:
                    cycle, wire, exchanges, good = measure(link_kind, baud, meters, folder)
                above = (cycle - wire) / exchanges if exchanges else 0.0
                worst = max(worst, above)
                print(f"{link_kind:5} {baud:5} {meters:3} {good:4} {exchanges:5} {cycle:10.1f} {wire:10.1f} "
                      f"{cycle / wire if wire else 0:6.2f} {above:19.2f}", flush=True)
    print(f"worst time per exchange above wire time: {worst:.2f} ms (goal: at most {GOAL_MS:.0f} ms)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
