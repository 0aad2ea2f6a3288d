#!/usr/bin/env python3
"""Client of the M-Bus server's trace port: connects, reassembles the records from the
byte stream and prints one line per record (stamp, channel, device, direction, bytes in
hex); a record of length 0 is a keep-alive. --stall connects and never reads."""
import argparse
import socket
import struct
import sys
import time


def parse_record(body):
    """(stamp, channel, device, direction, data) of one record body; None for a keep-alive."""
    if not body:
        return None
    stamp = body[:23].decode("ascii", "replace")
    rest = body[23:]
    if not rest.startswith(b"\\\\"):
        raise ValueError("record without the channel separator")
    rest = rest[2:]
    channel, _, rest = rest.partition(b"\\")
    # The device name ends at the direction pair "\>" or "\<".
    for at in range(len(rest) - 1):
        if rest[at] == 0x5C and rest[at + 1] in (0x3E, 0x3C):
            device, direction, data = rest[:at], chr(rest[at + 1]), rest[at + 2:]
            return stamp, channel.decode("latin-1"), device.decode("latin-1"), direction, data
    raise ValueError("record without a direction")


class RecordReader:
    """Reassembles records from the pieces the socket delivers."""

    def __init__(self):
        self.pending = b""

    def feed(self, piece):
        self.pending += piece
        records = []
        while len(self.pending) >= 4:
            (length,) = struct.unpack("<i", self.pending[:4])
            if length < 0:
                raise ValueError("negative record length")
            if len(self.pending) < 4 + length:
                break
            records.append(self.pending[4:4 + length])
            self.pending = self.pending[4 + length:]
        return records


def format_record(body):
    parsed = parse_record(body)
    if parsed is None:
        return "keep-alive"
    stamp, channel, device, direction, data = parsed
    arrow = "->" if direction == ">" else "<-"
    return "%s %s.%s %s %s" % (stamp, channel, device, arrow, data.hex(" "))


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("host", nargs="?", default="127.0.0.1")
    parser.add_argument("port", nargs="?", type=int, default=12845)
    parser.add_argument("--stall", action="store_true", help="connect and never read")
    parser.add_argument("--seconds", type=float, default=0, help="stop after this long (0: until closed)")
    args = parser.parse_args()
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as connection:
        if args.stall:
            # A small window, so that the server's sends stop soon.
            connection.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        connection.settimeout(5)
        connection.connect((args.host, args.port))
        end = time.monotonic() + args.seconds if args.seconds else None
        if args.stall:
            while end is None or time.monotonic() < end:
                time.sleep(0.1)
            return 0
        reader = RecordReader()
        connection.settimeout(0.5)
        while end is None or time.monotonic() < end:
            try:
                piece = connection.recv(65536)
            except socket.timeout:
                continue
            if not piece:
                print("closed by the server")
                return 0
            for body in reader.feed(piece):
                print(format_record(body), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
