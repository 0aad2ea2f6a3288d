#!/usr/bin/env python3
"""heapcheck.py [--setting S] [--expect-heap-error] <program.exe> [args...]

Runs a Windows program through run.sh with Wine's heap checking on (WINEDEBUG=S,
default +heap) and fails when Wine reports any heap error (err:heap or warn:heap: a
block freed twice, a freed block written to, a damaged arena), even when the program
itself ends well. With --expect-heap-error the run passes only when such an error is
reported: the check that the setting catches what it is meant to.

+heap traces every heap call; those lines are dropped here, everything else Wine and
the program write is passed on. A heap error can leave the program stuck in
the assertion or debugger that follows it, so the run is ended shortly after the
first one.

Under Wine 8.0 the checks also report errors for correct programs whose threads
allocate and free small blocks at the same time (HeapCheckProbe threaded-churn shows
it): an error from a run with several busy threads is confirmed before it is taken
as the program's fault.
"""
import collections
import os
import re
import signal
import subprocess
import sys
import threading
import time

# Searched anywhere in a line: Wine's lines can follow program output without a newline.
HEAP_ERROR = re.compile(rb'[0-9a-f]+:(err|warn):heap:')
HEAP_TRACE = re.compile(rb'[0-9a-f]+:trace:heap:')
# What a stuck program still gets to write after its first heap error.
GRACE_AFTER_ERROR = 3.0
# How long the rest of the output is read once the program has ended: Wine's background
# processes may hold the pipe open for ever.
DRAIN_AFTER_EXIT = 2.0
# Traced heap calls kept for an error's report, and how far past a block's start its
# user pointer is looked for.
RECENT_HEAP_CALLS = 200000
BLOCK_HEADER_SEARCH = 0x40
RUN_SH = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'run.sh')


def report_recent_calls(error, recent):
    """Prints the traced heap calls before the error that name its block."""
    found = re.search(rb'block ([0-9A-Fa-f]+)', error)
    if not found:
        return
    block = int(found.group(1), 16)
    # Traces name the user pointer, which lies a block header after the block.
    names = {f'{address:016x}'.encode() for address in range(block, block + BLOCK_HEADER_SEARCH)}
    lines = [line for line in recent if any(name in line.lower() for name in names)]
    sys.stdout.buffer.write(b'heapcheck: the last traced heap calls on that block:\n' + b''.join(lines[-10:]))


def end_leftovers(token):
    """Ends a debugger this run's crash started: it inherits the heap checking and would
    trace for minutes."""
    marker = f'MBUS_HEAPCHECK_RUN={token}'.encode()
    for entry in os.listdir('/proc'):
        if not entry.isdigit():
            continue
        try:
            with open(f'/proc/{entry}/environ', 'rb') as environ:
                if marker not in environ.read().split(b'\0'):
                    continue
            with open(f'/proc/{entry}/cmdline', 'rb') as cmdline:
                command = cmdline.read().replace(b'\0', b' ').decode(errors='replace').strip()
            # Only the debugger: the prefix's own background processes may have been
            # started by this run and serve every other test.
            if 'winedbg' not in command:
                continue
            os.kill(int(entry), signal.SIGKILL)
            print(f'heapcheck: ended {command} (process {entry}), left behind by the run', file=sys.stderr)
        except OSError:
            continue


def main(argv):
    setting = '+heap'
    expect_error = False
    while argv and argv[0].startswith('--'):
        option = argv.pop(0)
        if option == '--setting':
            setting = argv.pop(0)
        elif option == '--expect-heap-error':
            expect_error = True
        else:
            print(f'heapcheck: unknown option {option}', file=sys.stderr)
            return 2
    if not argv:
        print(__doc__, file=sys.stderr)
        return 2

    # Every process of this run carries the token, the debugger Wine starts after a
    # crash included (it runs outside the run's process group).
    token = f'{os.getpid()}-{time.time_ns()}'
    environment = dict(os.environ, WINEDEBUG=setting, MBUS_HEAPCHECK_RUN=token)
    started = time.monotonic()
    # Both outputs through the one pipe read here: a debugger that Wine starts after a
    # crash inherits them, and must not hold the caller's (ctest's) pipes open.
    process = subprocess.Popen(['bash', RUN_SH] + argv, env=environment, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, start_new_session=True)
    errors = []
    first_error = threading.Event()
    # The last heap calls before an error, for the report: who allocated and freed the
    # block named in it.
    recent = collections.deque(maxlen=RECENT_HEAP_CALLS)

    def read_output():
        for line in process.stdout:
            if HEAP_TRACE.search(line) and not HEAP_ERROR.search(line):
                recent.append(line)
                continue
            sys.stdout.buffer.write(line)
            sys.stdout.buffer.flush()
            if HEAP_ERROR.search(line):
                errors.append(line.decode(errors='replace').rstrip())
                if not first_error.is_set():
                    report_recent_calls(line, recent)
                first_error.set()

    reader = threading.Thread(target=read_output, daemon=True)
    reader.start()
    while process.poll() is None:
        if first_error.wait(0.2):
            try:
                process.wait(GRACE_AFTER_ERROR)
            except subprocess.TimeoutExpired:
                print('heapcheck: ending the program after its heap error', file=sys.stderr)
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
            break
    reader.join(DRAIN_AFTER_EXIT)
    end_leftovers(token)
    code = process.returncode
    elapsed = time.monotonic() - started
    print(f'heapcheck: WINEDEBUG={setting}, {len(errors)} heap error(s), exit code {code}, {elapsed:.1f} s',
          file=sys.stderr)
    if expect_error:
        if errors:
            return 0
        print('heapcheck: the planted fault was NOT reported', file=sys.stderr)
        return 1
    if errors:
        print('heapcheck: heap errors reported:\n  ' + '\n  '.join(errors[:20]), file=sys.stderr)
        return 1
    return code


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
