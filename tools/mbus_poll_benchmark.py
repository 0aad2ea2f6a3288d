#!/usr/bin/env python3
"""Poll-cycle benchmark of the M-Bus driver: MBusPoll.exe (under Wine) polls N meters of
the simulator once per link kind (TCP, UDP, a pty COM port) with init mode 1, pause 0
and cache 0, the simulator pacing every byte at the baud rate (11 bits a byte).

For each link, baud rate and N it prints the cycle time (QueryPerformanceCounter in
MBusPoll), the wire time of the same frames (requests and answers, from the
simulator's log), their ratio, and the time per exchange above the wire time. The goal
is at most the 10 ms answer polling step per exchange.

With --trace MODE ... it instead measures what the trace port costs the polls: N meters
on TCP, pacing off, polled until at least 8 MB of trace records were made, with the
port off (none), a client reading everything (reading) or a client that connects and
never reads (stuck). Per mode it prints the cycle time (median, p95, max) and the bytes
the client took. The goal is stuck at most 1.05 x none.

Run from the project root after a build: python3 tools/mbus_poll_benchmark.py
"""
import argparse
import socket
import statistics
import sys
import tempfile
import threading
import time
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
TRACE_MODES = ("none", "reading", "stuck")
TRACE_MEGABYTES = 8
TRACE_GOAL = 1.05
# Per traced frame: length field, stamp, the two separators, the direction pair.
TRACE_RECORD_OVERHEAD = 4 + 23 + 2 + 1 + 2


def wire_ms(frames, baud):
    return sum(len(data) for *_, data in frames) * sim.BITS_PER_BYTE * 1000.0 / baud


def configuration_with_meters(simulator, channel, meters):
    """The configuration lines of the channel with N meters on the simulator's link "bus",
    each serving one of the good telegrams; init mode 1, pause 0, cache 0."""
    good = sorted(p.relative_to(simulator.folder).as_posix() for p in (simulator.folder / "good").glob("*.hex"))
    lines = [mbuspoll.root_row(retries=0, timeout=5000, back_off=0, pause=0, cache=0, telegrams=1, init_mode=1,
                               sub_code=-1), channel]
    for index in range(meters):
        address = 1 + index
        simulator.add_slave("bus", f"m{address}", address, [good[index % len(good)]])
        lines.append(mbuspoll.device_row("bus", f"m{address}", address))
    return lines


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
    lines = configuration_with_meters(simulator, channel, meters)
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


class TraceClient:
    """A client of the trace port: reads and counts everything (reading) or connects with
    a small window and never reads (stuck)."""

    def __init__(self, port, stuck):
        self.taken = 0
        self.sock = socket.socket()
        if stuck:
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        deadline = time.monotonic() + 30
        while True:
            try:
                self.sock.connect(("127.0.0.1", port))
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.1)
        self.reader = None if stuck else threading.Thread(target=self._read, daemon=True)
        if self.reader:
            self.reader.start()

    def _read(self):
        while True:
            try:
                piece = self.sock.recv(65536)
            except OSError:
                return
            if not piece:
                return
            self.taken += len(piece)

    def close(self):
        self.sock.close()
        if self.reader:
            self.reader.join(5)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def record_bytes(frames, names):
    return sum(TRACE_RECORD_OVERHEAD + names + len(data) for *_, data in frames)


def measure_trace(mode, meters, cycles, wanted, folder):
    """(cycle times in ms, trace record bytes made, bytes the client took) of the polls
    with the trace port in the mode; cycles 0: until the wanted bytes were made."""
    simulator = sim.Simulator()
    channel = mbuspoll.channel_row("bus", LINK_TCP, port=simulator.add_tcp_link("bus").port)
    lines = configuration_with_meters(simulator, channel, meters)
    port = free_port() if mode != "none" else 0
    simulator.start()
    client = None
    times, made = [], 0
    try:
        with mbuspoll.PollProgram(folder, lines, level=0, bound=600, trace_port=port) as poll:
            if poll.ready[-1] != "ready":
                raise RuntimeError(f"MBusPoll: {poll.ready}")
            if mode != "none":
                client = TraceClient(port, stuck=mode == "stuck")
            poll.poll("bus")  # warm-up
            while (len(times) < cycles) if cycles else (made < wanted):
                before = simulator.log.mark()
                _, cycle = poll.poll("bus")
                times.append(cycle["us"] / 1000.0)
                made += record_bytes(simulator.log.frames("bus", since=before), len("bus") + len("m00"))
    finally:
        if client:
            client.close()
        simulator.stop()
    return times, made, client.taken if client else 0


def trace_main(modes, meters, megabytes):
    print(f"{'mode':8} {'cycles':>6} {'median ms':>10} {'p95 ms':>8} {'max ms':>8} {'made MB':>8} {'taken MB':>9}")
    cycles, medians = 0, {}
    for mode in modes:
        with tempfile.TemporaryDirectory(prefix="mbus trace bench ") as folder:
            times, made, taken = measure_trace(mode, meters, cycles, megabytes * 1024 * 1024, folder)
        cycles = cycles or len(times)  # every mode polls as often as the first
        ordered = sorted(times)
        medians[mode] = statistics.median(ordered)
        p95 = ordered[min(len(ordered) - 1, int(0.95 * len(ordered)))]
        print(f"{mode:8} {len(times):6} {medians[mode]:10.2f} {p95:8.2f} {ordered[-1]:8.2f} "
              f"{made / 1e6:8.2f} {taken / 1e6:9.2f}", flush=True)
    if "none" in medians and "stuck" in medians:
        ratio = medians["stuck"] / medians["none"] if medians["none"] else 0.0
        print(f"stuck / none (median): {ratio:.3f} (goal: at most {TRACE_GOAL})")
    return 0


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--meters", type=int, nargs="+", default=[1, 10, 50])
    parser.add_argument("--baud", type=int, nargs="+", default=[2400, 9600])
    parser.add_argument("--links", nargs="+", default=list(LINK_KINDS), choices=LINK_KINDS)
    parser.add_argument("--trace", nargs="+", choices=TRACE_MODES,
                        help="measure the trace port's cost instead, in these modes (N: the first --meters)")
    parser.add_argument("--trace-megabytes", type=float, default=TRACE_MEGABYTES,
                        help="trace records to make in each mode (default: %(default)s)")
    args = parser.parse_args(argv)
    if args.trace:
        return trace_main(args.trace, args.meters[0], args.trace_megabytes)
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
