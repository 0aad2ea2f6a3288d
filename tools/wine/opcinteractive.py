"""Drive `OpcClient.exe <server> -` (the interactive mode) from Python.

Each command line is answered by records closed with "end" (the format is described in
tools/opcclient/InteractiveCommand.h). `send` returns the answer's records parsed:

    session = OpcInteractive(client_program, "MBusTest.OpcFixtureServer")
    answer = session.send("read g cache I4")
    answer.call("Read").hr          -> 0
    answer.items[0]["value"]        -> "42"
"""
import queue
import subprocess
import tempfile
import threading

import winetest

# Keys whose text runs to the end of the line.
REST_KEYS = ("value", "id", "name", "label", "text")


class Record:
    """One output line: kind (a method name, "item", "group" or "error"), hr, fields."""

    def __init__(self, line):
        self.line = line
        self.hr = None
        self.fields = {}
        if line.startswith("error: "):
            self.kind, self.text = "error", line[len("error: "):]
            return
        words = line.split(" ")
        self.kind = words[0]
        rest = words[1:]
        if self.kind == "item":
            self.fields["index"] = int(rest[0])
            rest = rest[1:]
        if rest and rest[0].startswith("0x"):
            self.hr = int(rest[0], 16)
            rest = rest[1:]
        text = " ".join(rest)
        while text:
            key, _, value = text.partition("=")
            if key in REST_KEYS:
                self.fields[key] = value
                break
            value, _, text = value.partition(" ")
            self.fields[key] = value

    def __getitem__(self, key):
        return self.fields[key]

    def __repr__(self):
        return repr(self.line)


class Answer:
    def __init__(self, lines):
        self.lines = lines
        self.records = [Record(line) for line in lines]
        self.items = [r for r in self.records if r.kind == "item"]
        self.groups = [r for r in self.records if r.kind == "group"]
        self.errors = [r for r in self.records if r.kind == "error"]

    def call(self, method):
        """The record of the named OPC call (the last one when there are several)."""
        found = [r for r in self.records if r.kind == method]
        if not found:
            raise AssertionError(f"no {method} record in {self.lines}")
        return found[-1]

    def __repr__(self):
        return "\n".join(self.lines)


def callbacks(answer):
    """The callback records of a `callbacks` answer, each with its item records."""
    found = []
    for record in answer.records:
        if record.kind == "callback":
            record.entries = []
            found.append(record)
        elif record.kind == "item" and found:
            found[-1].entries.append(record)
    return found


# Wine's own words on a failed activation ("Server for ... failed to start", "failed to run
# local server"): the client keeps them, and a client that ends early shows them.
CLIENT_WINE_MESSAGES = "-all,warn+ole,err+ole,err+process"
CLIENT_MESSAGE_LINES = 20


class OpcInteractive:
    def __init__(self, client_program, server, bound=winetest.DEFAULT_TIMEOUT):
        self.bound = bound
        self.wine_messages = tempfile.TemporaryFile("w+", errors="replace")
        self.process = subprocess.Popen(["wine", str(client_program), server, "-"], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=self.wine_messages, text=True,
                                        errors="replace", start_new_session=True,
                                        env=winetest.wine_environment(WINEDEBUG=CLIENT_WINE_MESSAGES))
        self.lines = queue.Queue()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.rstrip("\r\n"))
        self.lines.put(None)

    def send(self, command, timeout=None):
        """Runs one command line; its answer up to (not including) "end"."""
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()
        answer = []
        while True:
            line = self.lines.get(timeout=timeout or self.bound)
            if line is None:
                raise AssertionError(f"the client ended during {command!r}: {answer}{self._last_wine_messages()}")
            if line == "end":
                return Answer(answer)
            answer.append(line)

    def _last_wine_messages(self):
        try:
            self.process.wait(timeout=self.bound)
            self.wine_messages.seek(0)
            lines = self.wine_messages.read().splitlines()[-CLIENT_MESSAGE_LINES:]
        except (OSError, subprocess.TimeoutExpired):
            return ""
        return "\nthe client's last Wine messages:\n" + "\n".join(lines) if lines else ""

    @classmethod
    def connected(cls, client_program, server, bound=winetest.DEFAULT_TIMEOUT):
        """A session whose client holds its server already (it connects before it reads its
        first command). A second client started before then would activate the server
        side by side with it."""
        session = cls(client_program, server, bound)
        try:
            session.send("sleep 0")
        except BaseException:
            session.close()
            raise
        return session

    def close(self):
        """Ends the session (the client releases its groups and the server); exit code."""
        try:
            self.process.stdin.close()
        except OSError:
            pass
        try:
            return self.process.wait(timeout=self.bound)
        except subprocess.TimeoutExpired:
            self.process.kill()
            return self.process.wait(timeout=self.bound)
        finally:
            self.process.stdout.close()
            self.wine_messages.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
