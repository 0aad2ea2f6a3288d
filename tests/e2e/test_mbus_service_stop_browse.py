"""MBus.exe as a Windows service stopped while a client keeps browsing: one client pages
IOPCBrowse::Browse and calls Next on a held item-ID enumerator without a pause. Every
answer is a result of the call (S_OK, S_FALSE, E_FAIL) or an RPC error once the server is
gone; the service ends in bounded time, the text event log shows no dead thread or
unexpected failure, and the client ends cleanly."""
import os
import signal
import subprocess
import sys
import threading
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools" / "wine"))
import winetest  # noqa: E402
from opcinteractive import OpcInteractive  # noqa: E402
# Loopback channels whose links open only on demand: the service reaches no meter.
from test_component_status import PLANT_CONFIGURATION  # noqa: E402

BOUND = 60
SETUP_BOUND = 180
PROGID = "Zantrel.MBus"
SETTINGS_KEY = r"HKLM\SOFTWARE\Zantrel\Vexmor Server"
LOGGING_KEY = r"HKLM\SOFTWARE\EventLogging\MBus"
TEXT_EVENT_LOG = 2
S_OK, S_FALSE, E_FAIL = 0, 1, 0x80004005
# The event log's failure events of a dead thread and of an unexpected failure.
DEAD_THREAD, UNEXPECTED_FAILURE = 0xC0000005, 0xC0000006
ERROR_TYPE = 1
# The service's own "Service stopped." event, its last word before the process ends.
EVENTLOG_SUCCESS, SERVICE_STOPPED = 0, 15
# What a call on a proxy gives once its server has gone or cut its clients off.
RPC_FACILITY_ERRORS = (0x80010000, 0x8001FFFF)
RPC_WIN32_ERRORS = (0x800706B0, 0x800706FF)
ENDED_BOUND = 30
STOP_REQUESTS = 3
WINDOWS_LIST_INTERVAL = 2.0


def is_rpc_error(hr):
    return any(low <= hr <= high for low, high in (RPC_FACILITY_ERRORS, RPC_WIN32_ERRORS))


def unix_threads(pids):
    """State and kernel wait channel of every thread of the Unix processes."""
    lines = []
    for pid in pids:
        for task in sorted(Path(f"/proc/{pid}/task").glob("*")):
            try:
                state = (task / "stat").read_text().rsplit(")", 1)[1].split()[0]
                lines.append(f"{pid}/{task.name} {state} {(task / 'wchan').read_text()}")
            except (OSError, IndexError):
                pass
    return "; ".join(lines)


class BrowsingClient:
    """Pages the root's browse and calls Next on a held flat enumerator in turn until asked
    to end; keeps every HRESULT."""

    def __init__(self, session):
        self.session = session
        self.answers = []
        self.failure = None
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)

    def start(self):
        self.session.send("ids flat --hold e")
        self.thread.start()

    def stop(self):
        self.stopping.set()
        self.thread.join(BOUND)

    def _call(self, command, method):
        answer = self.session.send(command)
        record = answer.call(method)
        self.answers.append((method, record.hr))
        return record

    def _run(self):
        token = ""
        try:
            while not self.stopping.is_set():
                cp = f" --cp {token}" if token else ""
                page = self._call(f'browse3 "" --page 1 --once{cp}', "Browse")
                token = page.fields.get("cp", "") if page.hr in (S_OK, S_FALSE) else ""
                if self._call("next e 1", "Next").hr == S_FALSE:
                    self._call("next e --reset", "Reset")
        except Exception as error:  # noqa: BLE001 - reported by the test
            self.failure = error


class MBusServiceStopBrowseTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        winetest.copy_server_for_client(cls, "MBus.exe", "mbus stop browse ")
        (cls.scratch / "plant.csv").write_text(PLANT_CONFIGURATION)
        cls.events = cls.scratch / "events.log"
        winetest.reg_delete_key(SETTINGS_KEY)
        if winetest.exit_code([cls.program, "-Service"], timeout=SETUP_BOUND) != 0:
            raise AssertionError("-Service failed")
        winetest.reg_set(SETTINGS_KEY, "ConfigurationFileName", winetest.unix_to_windows_path(cls.scratch / "plant.csv"))
        winetest.reg_set(LOGGING_KEY, "LogType", TEXT_EVENT_LOG, "REG_DWORD")
        winetest.reg_set(LOGGING_KEY, "FileName", winetest.unix_to_windows_path(cls.events))

    @classmethod
    def tearDownClass(cls):
        winetest.run(["net", "stop", "MBus"], timeout=BOUND)
        cls.server.close()
        winetest.reg_delete_key(LOGGING_KEY)
        winetest.reg_delete_key(SETTINGS_KEY)

    def event_ids(self):
        """(type, code) of each event in the text event log."""
        if not self.events.exists():
            return []
        ids = []
        for line in self.events.read_text(errors="replace").splitlines():
            fields = line.split("\t")
            if len(fields) > 5 and fields[1].strip().isdigit() and fields[5].strip().isdigit():
                ids.append((int(fields[1]), int(fields[5])))
        return ids

    def tail_of_events(self, lines=40):
        if not self.events.exists():
            return "no text event log\n"
        return "\n".join(self.events.read_text(errors="replace").splitlines()[-lines:]) + "\n"

    def ended_for_windows(self):
        listed = winetest.windows_processes("MBus.exe")
        if not listed:
            return True
        # Only once the service has said it stopped: no debugger touches the running server.
        return (EVENTLOG_SUCCESS, SERVICE_STOPPED) in self.event_ids() and \
            all(winetest.has_terminated(pid) for pid in listed)

    @staticmethod
    def request_stop():
        """`net stop MBus` in the background, its output kept."""
        return subprocess.Popen(["wine", "net", "stop", "MBus"], stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace",
                                env=winetest.wine_environment(), start_new_session=True)

    def stop_until_ended(self):
        """Asks for the stop until the service has ended; returns when the last request went
        out, and every `net stop` started. Under heavy load Wine's service manager can fail to
        hand the control to the service (its control pipe times out; the service never sees
        it, and `net stop` fails): then the stop is asked for again, as an operator would.
        The client creates no server object meanwhile: an activation would start the service
        again (its AppID names it), and a new MBus.exe would run."""
        stoppers = [self.request_stop()]
        stopped_at = time.monotonic()
        deadline = stopped_at + BOUND
        next_look = stopped_at + WINDOWS_LIST_INTERVAL
        while winetest.processes_of(self.scratch):
            if time.monotonic() >= next_look:
                # Ended for Windows, with only the Unix side of the process still around:
                # that goes, so that its clients' pipes break as they would on Windows. Wine
                # may drop the process from its list, or keep it there as terminated.
                if self.ended_for_windows():
                    leftovers = winetest.processes_of(self.scratch)
                    print(f"MBus.exe has ended, its Unix side has not; killed: {unix_threads(leftovers)}",
                          file=sys.stderr)
                    for pid in leftovers:
                        try:
                            os.kill(pid, signal.SIGKILL)
                        except ProcessLookupError:
                            pass
                    break
                next_look = time.monotonic() + WINDOWS_LIST_INTERVAL
            if time.monotonic() >= deadline:
                answers = "".join(f"net stop: {p.poll()}\n" for p in stoppers)
                self.fail("the service did not end:\n" + answers + self.tail_of_events()
                          + winetest.thread_dump("MBus.exe"))
            if stoppers[-1].poll() not in (None, 0) and len(stoppers) < STOP_REQUESTS:
                output = stoppers[-1].communicate()[0].strip()
                print(f"net stop failed ({stoppers[-1].returncode}: {output}); asking again", file=sys.stderr)
                stoppers.append(self.request_stop())
                stopped_at = time.monotonic()
                deadline = stopped_at + BOUND
            time.sleep(0.1)
        return stopped_at, stoppers

    def test_a_service_stop_while_a_client_browses(self):
        start = winetest.run(["net", "start", "MBus"], timeout=BOUND)
        self.assertEqual(start.returncode, 0, start.stdout + start.stderr)
        session = OpcInteractive.connected(self.client_program, PROGID, BOUND)
        try:
            client = BrowsingClient(session)
            client.start()
            winetest.wait_for(lambda: len(client.answers) >= 20, BOUND, what="the client to browse")
            stopped_at, stoppers = self.stop_until_ended()
            ended = time.monotonic() - stopped_at
            # A few calls more reach no server at all.
            after = len(client.answers)
            winetest.wait_for(lambda: len(client.answers) >= after + 4 or client.failure, BOUND,
                              what="calls after the end")
            client.stop()
            for stopper in stoppers:
                stopper.communicate(timeout=BOUND)
        finally:
            code = session.close()
        self.assertIsNone(client.failure)
        self.assertLess(ended, ENDED_BOUND, "the service ends in bounded time")
        unexpected = [(method, f"{hr:#x}") for method, hr in client.answers
                      if hr not in (S_OK, S_FALSE, E_FAIL) and not is_rpc_error(hr)]
        self.assertEqual(unexpected, [])
        self.assertTrue(is_rpc_error(client.answers[-1][1]), client.answers[-4:])
        self.assertEqual(code, 0, "the client ends cleanly")
        failures = [e for e in self.event_ids()
                    if e == (ERROR_TYPE, DEAD_THREAD & 0xFFFF) or e == (ERROR_TYPE, UNEXPECTED_FAILURE & 0xFFFF)]
        self.assertEqual(failures, [], self.events.read_text(errors="replace"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
