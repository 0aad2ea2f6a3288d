"""End-to-end helpers: drive Windows programs in the private Wine prefix from Python.

Every Wine call is bounded by a time-out and runs with stdin detached; background
programs run in their own process group so they can be stopped as a unit.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

SOURCE_DIR = Path(os.environ.get("MBUS_SOURCE_DIR", Path(__file__).resolve().parents[2]))
BINARY_DIR = Path(os.environ.get("MBUS_BINARY_DIR", SOURCE_DIR / "build"))
DEFAULT_TIMEOUT = 60.0


def wine_environment(**extra):
    """The environment of the prefix, with extra variables (e.g. TZ) on top."""
    env = dict(os.environ)
    env.setdefault("WINEPREFIX", str(BINARY_DIR / "wineprefix"))
    env["WINEDEBUG"] = env.get("WINEDEBUG", "-all")
    env["WINEDLLOVERRIDES"] = "mscoree,mshtml="
    env["WINEARCH"] = "win64"
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    env.update({k: str(v) for k, v in extra.items()})
    return env


def prefix_path():
    return Path(wine_environment()["WINEPREFIX"])


def run(args, timeout=DEFAULT_TIMEOUT, env=None, check=False):
    """Run `wine <args>` to completion; returns CompletedProcess with text output.
    Note that wine's own exit status carries only the low 8 bits of the program's."""
    return subprocess.run(["wine", *map(str, args)], stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, errors="replace",
                          timeout=timeout, env=env or wine_environment(), check=check)


# Under heavy load Wine was seen to fail now and then before the program ran: `start` with
# the first text (exit code 1), or cmd not finding `start` itself with the second (9009).
# The program never started, so starting it again changes nothing it would do.
WINE_START_FAILURES = ("ShellExecuteEx failed: Internal error", "Can't recognize 'start")
START_ATTEMPTS = 3


def exit_code(args, timeout=DEFAULT_TIMEOUT, env=None):
    """The full 32-bit exit code of a Windows program (wine's own status is truncated).
    The arguments reach cmd one by one, so Wine quotes a path with a blank itself, and
    `start /wait` also waits for programs of the Windows (GUI) subsystem."""
    program, *rest = [str(a) for a in args]
    if program.startswith("/"):
        program = unix_to_windows_path(program)  # start would read "/work..." as its own option
    for attempt in range(1, START_ATTEMPTS + 1):
        result = run(["cmd", "/c", "start", "/wait", '""', program, *rest, "&", "echo", "MBUSEXIT=%ERRORLEVEL%"],
                     timeout=timeout, env=env)
        not_started = any(failure in result.stdout + result.stderr for failure in WINE_START_FAILURES)
        if not not_started or attempt == START_ATTEMPTS:
            for text in reversed(result.stdout.splitlines()):
                if text.startswith("MBUSEXIT="):
                    return int(text.split("=", 1)[1]) & 0xFFFFFFFF
            break
        print(f"Wine could not start {program} (attempt {attempt}): {result.stdout.strip()!r}; starting it again",
              file=sys.stderr)
    raise RuntimeError(f"no exit code from {args}: {result.stdout!r} {result.stderr!r}")


def unix_to_windows_path(path):
    """Z: maps the Unix root in every Wine prefix."""
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


class BackgroundProgram:
    """A Windows program running in the background; stop() ends it cleanly (Ctrl-C, which
    Wine delivers as CTRL_C_EVENT) and falls back to killing it after a grace period."""

    def __init__(self, args, env=None, stdout=None):
        self.args = [str(a) for a in args]
        self.output_path = stdout
        out = open(stdout, "wb") if stdout else subprocess.DEVNULL
        self.process = subprocess.Popen(["wine", *self.args], stdin=subprocess.DEVNULL,
                                        stdout=out, stderr=subprocess.STDOUT,
                                        env=env or wine_environment(), start_new_session=True)
        if stdout:
            out.close()

    def running(self):
        return self.process.poll() is None

    def stop(self, grace=10.0):
        """Returns the low 8 bits of the exit status (what wine passes on)."""
        if self.running():
            os.killpg(self.process.pid, signal.SIGINT)
            try:
                return self.process.wait(timeout=grace)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
        return self.process.wait(timeout=grace)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


class ServerCopy:
    """A copy of a built server in a fresh folder of its own (its path holds a blank), so its
    processes are told apart from every other test's. close() unregisters the copy, ends
    what still runs of it and removes the folder."""

    def __init__(self, name, prefix):
        self.folder = Path(tempfile.mkdtemp(prefix=prefix))
        shutil.copy2(build_program(name), self.folder / name)
        self.program = unix_to_windows_path(self.folder / name)

    def processes(self):
        return processes_of(self.folder)

    def close(self, timeout=DEFAULT_TIMEOUT):
        exit_code([self.program, "/UnregServer"], timeout=timeout)
        for pid in self.processes():
            os.kill(pid, signal.SIGKILL)
        shutil.rmtree(self.folder, ignore_errors=True)


def copy_server_for_client(owner, name, prefix):
    """The usual set-up of an OPC test class: a ServerCopy of the named server as
    owner.server (with owner.scratch and owner.program), OpcClient.exe as
    owner.client_program, and the proxy/stub DLL the client's calls need registered."""
    owner.server = ServerCopy(name, prefix)
    owner.scratch, owner.program = owner.server.folder, owner.server.program
    owner.client_program = build_program("OpcClient.exe")
    register_proxy_dll()
    return owner.server


def processes_of(folder):
    """Pids of the Windows programs started from the folder (Wine shows their path)."""
    marker = unix_to_windows_path(folder).encode()
    pids = []
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                if (entry / "cmdline").read_bytes().startswith(marker):
                    pids.append(int(entry.name))
            except OSError:
                pass
    return pids


def windows_processes(name, timeout=DEFAULT_TIMEOUT):
    """Hex pids of the Windows programs with this file name in Wine's own process list. Wine
    can keep the Unix side of a Windows process for a while after the process has ended;
    this list no longer shows it then."""
    listing = run(["winedbg", "--command", "info proc"], timeout=timeout).stdout
    pids = []
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) >= 2 and fields[-1].strip("'\"").lower().endswith(name.lower()):
            pids.append(fields[0].lstrip("="))
    return pids


def has_terminated(hex_pid, timeout=DEFAULT_TIMEOUT):
    """True when Wine still lists the Windows process but refuses a debugger because it has
    terminated: its Windows side has ended, and only threads of its Unix side linger. Attaches
    a debugger to a live process for a moment, so only ask once the program is known to end."""
    listing = run(["winedbg", "--command", "info threads", f"0x{hex_pid}"], timeout=timeout)
    return "has terminated" in listing.stdout + listing.stderr


def thread_dump(name, timeout=DEFAULT_TIMEOUT):
    """Every thread's stack of the running Windows programs, as winedbg shows them, starting
    from those with this file name: evidence for a test that gives up waiting for a program
    to end."""
    try:
        dumps = [f"---- {name} 0x{pid}\n" + run(["winedbg", "--command", "bt all", f"0x{pid}"], timeout=timeout).stdout
                 for pid in windows_processes(name, timeout)]
        return "\n".join(dumps) or f"no running {name}"
    except (OSError, subprocess.SubprocessError) as error:
        return f"no thread dump of {name}: {error}"


REG_SET_ATTEMPTS = 3


def reg_set(key, name, value, kind="REG_SZ"):
    """Set a registry value; kind REG_DWORD takes an int. Under load a `reg add` has been
    seen to fail now and then, right after a service of the prefix ended: it is repeated a
    few times, and a lasting failure raises with reg's own words."""
    data = str(value) if kind != "REG_DWORD" else str(int(value))
    for attempt in range(REG_SET_ATTEMPTS):
        result = run(["reg", "add", key, "/v", name, "/t", kind, "/d", data, "/f"])
        if result.returncode == 0:
            return
        print(f"reg add {key} /v {name} failed ({result.returncode}): {result.stdout.strip()} {result.stderr.strip()}",
              file=sys.stderr)
        time.sleep(0.5)
    raise RuntimeError(f"reg add {key} /v {name} failed {REG_SET_ATTEMPTS} times")


REG_NOT_FOUND = "Unable to find the specified registry"


def reg(args, timeout=DEFAULT_TIMEOUT):
    """Run `reg <args>`: its output when it succeeded, None when the key or value it names
    is missing. Any other failure raises with reg's own words, so that a failing reg call
    never reads as a missing key."""
    result = run(["reg", *args], timeout=timeout)
    if result.returncode == 0:
        return result.stdout
    words = (result.stdout + " " + result.stderr).strip()
    if REG_NOT_FOUND in words:
        return None
    raise RuntimeError(f"reg {' '.join(map(str, args))} failed ({result.returncode}): {words!r}")


def reg_key_exists(key, timeout=DEFAULT_TIMEOUT):
    return reg(["query", key], timeout=timeout) is not None


def reg_get(key, name):
    """The value as (type, text), or None when it is missing."""
    output = reg(["query", key, "/v", name])
    if output is None:
        return None
    for line in output.splitlines():
        parts = line.split(None, 2)
        if len(parts) >= 2 and parts[0].lower() == name.lower() and parts[1].startswith("REG_"):
            return parts[1], (parts[2] if len(parts) > 2 else "")
    return None


def reg_delete_key(key):
    run(["reg", "delete", key, "/f"])


def map_com_port(number, device):
    """Map COM<number> of the prefix to a Unix device (a pty); takes effect at once."""
    link = prefix_path() / "dosdevices" / f"com{number}"
    if link.is_symlink() or link.exists():
        link.unlink()
    link.symlink_to(device)
    return link


def open_pty():
    """A pseudo-terminal pair: (master fd, slave path). The slave is what COM ports map to."""
    import pty
    import tty
    master, slave = pty.openpty()
    tty.setraw(master)
    tty.setraw(slave)
    return master, slave, os.ttyname(slave)


def wait_for(condition, timeout=DEFAULT_TIMEOUT, interval=0.05, what="condition"):
    """Poll until condition() is true; raises TimeoutError naming what it waited for."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise TimeoutError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


def build_program(name):
    """Path of a program built into the build tree (searched by file name)."""
    for candidate in BINARY_DIR.rglob(name):
        if candidate.is_file():
            return candidate
    raise FileNotFoundError(f"{name} not found under {BINARY_DIR}")


PROXY_ATTEMPT_TIMEOUT = 60.0
PROXY_ATTEMPTS = 3


def register_proxy_dll():
    """Register the OPC proxy/stub DLL of the build tree in the prefix (regsvr32), once per
    prefix and build of the DLL: a marker in the prefix records what was registered, so the
    tests that follow start no further regsvr32 next to the parallel unit tests. Under that
    load a regsvr32 was once seen never to return, so each attempt is bounded and repeated."""
    proxy = build_program("OpcProxy.dll")
    marker = prefix_path() / "mbus-proxy-registered"
    stamp = f"{proxy} {proxy.stat().st_mtime_ns}"
    if marker.exists() and marker.read_text() == stamp:
        return proxy
    for attempt in range(1, PROXY_ATTEMPTS + 1):
        try:
            result = run(["regsvr32", "/s", unix_to_windows_path(proxy)], timeout=PROXY_ATTEMPT_TIMEOUT)
        except subprocess.TimeoutExpired:
            if attempt == PROXY_ATTEMPTS:
                raise
            continue
        if result.returncode != 0:
            raise RuntimeError(f"regsvr32 OpcProxy.dll failed: {result.returncode}")
        marker.write_text(stamp)
        return proxy


def reg_default(key, timeout=DEFAULT_TIMEOUT):
    """The default (unnamed) REG_SZ value of a key, or None."""
    output = reg(["query", key, "/ve"], timeout=timeout)
    if output is None:
        return None
    for line in output.splitlines():
        parts = line.split(None, 2)
        if len(parts) == 3 and parts[1] == "REG_SZ":
            return parts[2]
    return None


def kill_client_holding_server(client, server_state, bound=DEFAULT_TIMEOUT):
    """Start `<client> hold 120`, wait until it holds its server, kill it hard and end the
    server through `<client> stop` (Wine keeps a killed client's references). Test clients
    speak this small protocol; server_state() reads the state the server publishes."""
    import tempfile
    with tempfile.TemporaryDirectory() as folder:
        output = Path(folder) / "hold.txt"
        holder = BackgroundProgram([client, "hold", "120"], stdout=output)
        try:
            wait_for(lambda: output.exists() and "holding" in output.read_text(errors="replace"),
                     bound, what="the client to hold the server")
            if server_state() != "running":
                raise AssertionError(f"server state {server_state()!r} while held")
            os.killpg(holder.process.pid, signal.SIGKILL)
            holder.process.wait(timeout=bound)
        finally:
            holder.stop(grace=5)
    result = run([client, "stop"], timeout=bound)
    if "stop event set" not in result.stdout:
        raise AssertionError(f"stop event not set: {result.stdout!r}")
    wait_for(lambda: server_state() == "stopped", bound, what="the server to end")
