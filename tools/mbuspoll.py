"""Drives MBusPoll.exe under Wine from Python: writes its configuration file, starts it,
sends its stdin commands and reads their answers (every command ends with "done").

Used by the end-to-end tests and tools/mbus_poll_benchmark.py together with the meter
simulator (tools/mbus_simulator.py).
"""
import os
import queue
import signal
import subprocess
import sys
import threading
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parent / "wine"))
import mbus_simulator  # noqa: E402
import winetest  # noqa: E402

LINK_TCP, LINK_UDP, LINK_SERIAL = 0, 2, 4
TRACE_FILE = "Vexmor.LOG"
BAUD_INDEX = {300: 0, 600: 1, 1200: 2, 2400: 3, 4800: 4, 9600: 5, 19200: 6, 38400: 7, 57600: 8, 115200: 9}


def row(keyword, count, fields):
    """A configuration line of count fields and an empty one behind them (the reader
    does not count an empty last field); fields maps column numbers to values."""
    values = [""] * (count + 1)
    values[0] = keyword
    for column, value in fields.items():
        values[column] = str(value)
    return ",".join(values)


def poll_settings(retries=None, timeout=None, back_off=None, pause=None, cache=None, telegrams=None,
                  init_mode=None, sub_code=None):
    """Columns 8 to 15 of a row; None leaves a column empty (inherited)."""
    values = (retries, timeout, back_off, pause, cache, telegrams, init_mode, sub_code)
    return {8 + i: v for i, v in enumerate(values) if v is not None}


def root_row(**settings):
    return row("[ROOT]", 19, poll_settings(**settings))


def channel_row(name, link_type, host="127.0.0.1", port=0, com=0, baud_index=None, reconnect_wait=500,
                idle=None):
    fields = {1: name, 19: link_type, 20: host, 21: port, 24: com, 30: reconnect_wait}
    if baud_index is not None:
        fields[25] = baud_index
    if idle:
        fields.update({17: 1, 18: idle})
    return row("[CHANNEL]", 35, fields)


def device_row(channel, name, address, **settings):
    return row("[DEVICE]", 25, {1: channel, 3: name, 19: address, **poll_settings(**settings)})


class PollProgram:
    """MBusPoll.exe on a configuration in folder, with its trace log there at level and,
    when trace_port is not 0, its trace port on that loopback port."""

    def __init__(self, folder, lines, level=1, bound=60.0, trace_port=0):
        self.folder = Path(folder)
        self.bound = bound
        config = self.folder / "poll.csv"
        config.write_text("\n".join(lines) + "\n")
        program = winetest.build_program("MBusPoll.exe")
        self.process = subprocess.Popen(
            ["wine", str(program), winetest.unix_to_windows_path(config), winetest.unix_to_windows_path(self.folder),
             str(level)] + ([str(trace_port)] if trace_port else []),
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
            env=winetest.wine_environment(), start_new_session=True)
        self.lines = queue.Queue()
        self.last_lines = []
        threading.Thread(target=self._read, daemon=True).start()
        self.ready = self._until(lambda line: line == "ready" or line.startswith("error"))

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.rstrip("\r\n"))
        self.lines.put(None)

    def _until(self, last):
        out = []
        while True:
            try:
                line = self.lines.get(timeout=self.bound)
            except queue.Empty:
                raise TimeoutError(f"MBusPoll gave no answer within {self.bound} s: {out}") from None
            if line is None:
                raise RuntimeError(f"MBusPoll ended: {out}")
            out.append(line)
            if last(line):
                return out

    def send(self, line):
        """Writes a command line without waiting for its answer."""
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def answer(self, bound):
        """The lines up to the "done" of the command sent last, with it; [] when it has
        not come within bound seconds (the command may still end later)."""
        waited, self.bound = self.bound, bound
        try:
            return self._until(lambda text: text == "done")
        except TimeoutError:
            return []
        finally:
            self.bound = waited

    def command(self, line):
        """The answer lines of one command, without "done"."""
        self.send(line)
        return self._until(lambda text: text == "done")[:-1]

    def poll(self, channel="", device="", record=""):
        """{(channel, device): (ok, quality, fields)} and the cycle fields."""
        results, cycle = {}, {}
        for line in self.command(f"poll {channel} {device} {record}".rstrip()):
            words = line.split(" ")
            if words[0] == "poll":
                fields = dict(w.split("=", 1) for w in words[4:] if "=" in w)
                results[(words[1], words[2])] = (words[3] == "ok", int(fields["quality"], 16), fields)
            elif words[0] == "cycle":
                cycle = {k: float(v) for k, v in (w.split("=", 1) for w in words[1:])}
        return results, cycle

    def state(self, channel):
        (line,) = self.command(f"state {channel}")
        return int(line.split()[2])

    def stats(self, channel, device):
        (line,) = self.command(f"stats {channel} {device}")
        return {k: int(v) for k, v in (w.split("=", 1) for w in line.split()[3:])}

    def trace(self):
        path = self.folder / TRACE_FILE
        return path.read_text(errors="replace") if path.exists() else ""

    def trace_lines_after(self, mark):
        """Trace lines written after the first mark characters."""
        return self.trace()[mark:].splitlines()

    def quit(self):
        """Stops communication and ends; returns the exit status. The lines printed
        before "stopped" (answers of a command still running) are kept in last_lines."""
        if self.process.poll() is None:
            try:
                self.process.stdin.write("quit\n")
                self.process.stdin.close()
                self.last_lines = self._until(lambda line: line == "stopped")
            except (OSError, RuntimeError, TimeoutError, ValueError):
                pass
        try:
            return self.process.wait(timeout=self.bound)
        except subprocess.TimeoutExpired:
            os.killpg(self.process.pid, signal.SIGKILL)
            return self.process.wait(timeout=self.bound)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.quit()


class ComPortPty:
    """A pty whose slave end is COM<number> of the prefix; close() unmaps and closes it."""

    def __init__(self, number):
        self.number = number
        self.master, self.slave, self.path = winetest.open_pty()
        winetest.map_com_port(number, self.path)

    def close(self):
        os.close(self.master)
        os.close(self.slave)
        (winetest.prefix_path() / "dosdevices" / f"com{self.number}").unlink(missing_ok=True)


def three_link_simulator(com, **options):
    """A simulator (not started) with the links "tcp", "udp" and "pty", the last on a
    pty mapped to COM<com>; returns the simulator and its ComPortPty."""
    simulator = mbus_simulator.Simulator(**options)
    simulator.add_tcp_link("tcp")
    simulator.add_udp_link("udp")
    pty = ComPortPty(com)
    simulator.add_serial_link("pty", fd=pty.master)
    return simulator, pty


def frames_of(simulator, link, direction="rx"):
    """Hex texts of the frames the simulator logged on a link (rx: the master's requests)."""
    return [data.hex(" ").upper() for *_, data in simulator.log.frames(link, direction)]
