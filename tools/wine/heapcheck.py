#!/usr/bin/env python3
"""heapcheck.py [--setting S] [--expect-heap-error] <program.exe> [args...]

Runs a Windows program through run.sh with Wine's heap checking on (WINEDEBUG=S,
default +heap) and fails when Wine reports any heap error (err:heap or warn:heap: a
block freed twice, a freed block written to, a damaged arena), even when the program
itself ends well. With --expect-heap-error the run passes only when such an error is
reported: the check that the setting catches what it is meant to.

+heap traces every heap call; those lines are dropped here, everything else Wine and
the program write to stderr is passed on. A heap error can leave the program stuck in
the assertion or debugger that follows it, so the run is ended shortly after the
first one.
"""
import os
import re
import signal
import subprocess
import sys
import threading
import time

HEAP_ERROR = re.compile(rb'^[0-9a-f]+:(err|warn):heap:')
HEAP_TRACE = re.compile(rb'^[0-9a-f]+:trace:heap:')
# What a stuck program still gets to write after its first heap error.
GRACE_AFTER_ERROR = 3.0
# How long the rest of stderr is read once the program has ended: Wine's background
# processes may hold the pipe open for ever.
DRAIN_AFTER_EXIT = 2.0
RUN_SH = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'run.sh')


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

    environment = dict(os.environ, WINEDEBUG=setting)
    started = time.monotonic()
    process = subprocess.Popen(['bash', RUN_SH] + argv, env=environment, stdin=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, start_new_session=True)
    errors = []
    first_error = threading.Event()

    def read_stderr():
        for line in process.stderr:
            if HEAP_TRACE.match(line):
                continue
            sys.stderr.buffer.write(line)
            sys.stderr.buffer.flush()
            if HEAP_ERROR.match(line):
                errors.append(line.decode(errors='replace').rstrip())
                first_error.set()

    reader = threading.Thread(target=read_stderr, daemon=True)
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
