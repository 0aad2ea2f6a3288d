"""M-Bus meter simulator: slaves behind TCP, UDP and serial (pty) links that answer an
EN 13757-2 master with real telegrams replayed from files.

Each link is one bus with any number of slaves. A slave answers SND_NKE, application
reset, data send / SND_UD and secondary selection with 0xE5 and REQ_UD2 with its
telegrams: the first after start, SND_NKE, application reset or selection, the next one
only when the FCB has toggled (a repeated FCB repeats the last telegram). Telegrams come
from hex files (byte pairs, several frames back to back allowed); the A field and the
checksum are set on the way out, and a slave with several telegrams chains them with DIF
0x1F ("more records follow") on all but the last.

Faults are armed per slave and request kind, for n answers or until cleared. Every frame
is written to a log (time, link, direction, bytes). With a baud rate, a request counts
only after its wire time (11 bits a byte) and answers leave byte by byte on an absolute
schedule.

Use it as a module (Simulator) or from the command line (see --help); the command line
prints one JSON line with the ports once everything listens, and serves a line-based
control socket (see ControlServer).
"""
import argparse
import json
import os
import select
import socket
import sys
import threading
import time
import tty
from datetime import datetime, timezone
from pathlib import Path

PROJECT_ROOT = Path(__file__).resolve().parents[1]
BITS_PER_BYTE = 11
ACK = 0xE5
SHORT_START = 0x10
LONG_START = 0x68
STOP = 0x16
SND_NKE = 0x40
SND_UD_MASK, SND_UD = 0xCF, 0x43  # SND_UD with any FCB and FCV
REQ_UD2_FCB0 = 0x5B
REQ_UD2_FCB1 = 0x7B
FCB_BIT = 0x20
CI_APPLICATION_RESET = 0x50
CI_DATA_SEND = 0x51
CI_SELECTION = 0x52
CI_VARIABLE = 0x72
CI_FIXED = 0x73
ADDRESS_SELECTED = 0xFD
ADDRESS_BROADCAST_ANSWER = 0xFE
ADDRESS_BROADCAST = 0xFF
MAX_PRIMARY = 250
HEADER_END = 19  # first record byte of a variable-structure frame
DIF_MANUFACTURER = 0x0F
DIF_MORE_FOLLOWS = 0x1F
DIF_FILLER = 0x2F
EXTENSION_DIF, EXTENSION_VIF = 0x0C, 0x78
STALE_PARTIAL_SECONDS = 1.0
POLL_SECONDS = 0.02
WRITE_BOUND_SECONDS = 5.0  # a serial line that takes no bytes for this long loses them

REQUEST_KINDS = ("snd_nke", "app_reset", "data_send", "select", "req_ud2")
CHAIN_MODES = ("auto", "all", "none")
FAULT_KINDS = ("silence", "bad_checksum", "wrong_address", "echo", "split", "e5",
               "long_frame", "close")


class TelegramFileError(Exception):
    """A telegram file that is missing or not hex byte pairs."""


class FrameFolderError(Exception):
    """The telegram folder does not exist."""


# ---------------------------------------------------------------- frames

def checksum(payload):
    return sum(payload) & 0xFF


def short_frame(control, address):
    return bytes([SHORT_START, control, address, checksum([control, address]), STOP])


def long_frame(control, address, ci, data=b""):
    body = bytes([control, address, ci]) + bytes(data)
    length = len(body)
    return bytes([LONG_START, length, length, LONG_START]) + body + bytes([checksum(body), STOP])


def is_long_frame(frame):
    """Complete 0x68 frame with matching lengths and stop byte (checksum not checked)."""
    return (len(frame) >= 9 and frame[0] == LONG_START and frame[3] == LONG_START
            and frame[1] == frame[2] and len(frame) == frame[1] + 6 and frame[-1] == STOP)


def with_checksum(frame):
    """A long frame with its checksum recomputed."""
    out = bytearray(frame)
    out[-2] = checksum(out[4:-2])
    return bytes(out)


def hex_text(data):
    return " ".join(f"{b:02X}" for b in data)


def parse_hex_text(text, origin="text"):
    """Bytes of whitespace-separated hex byte pairs (a token may hold several pairs)."""
    out = bytearray()
    for number, token in enumerate(text.split(), 1):
        if len(token) % 2 or any(c not in "0123456789abcdefABCDEF" for c in token):
            raise TelegramFileError(f"{origin}: token {number} {token[:16]!r} is not hex byte pairs")
        out += bytes.fromhex(token)
    if not out:
        raise TelegramFileError(f"{origin}: no bytes")
    return bytes(out)


def split_frames(data):
    """Frames back to back: long frames and single characters; whatever does not parse
    as a frame is kept, from there on, as one raw piece (sent as it stands)."""
    frames, i = [], 0
    while i < len(data):
        if data[i] == ACK:
            frames.append(data[i:i + 1])
            i += 1
            continue
        if data[i] == LONG_START and i + 3 < len(data) and data[i + 1] == data[i + 2] \
                and data[i + 3] == LONG_START:
            end = i + data[i + 1] + 6
            if end <= len(data) and data[end - 1] == STOP:
                frames.append(data[i:end])
                i = end
                continue
        frames.append(data[i:])
        break
    return frames


def load_telegram_file(path):
    path = Path(path)
    try:
        text = path.read_text(encoding="ascii")
    except (OSError, UnicodeDecodeError) as error:
        raise TelegramFileError(f"{path}: {error}") from None
    return split_frames(parse_hex_text(text, str(path)))


def lvar_length(lvar):
    """Bytes of variable-length data including the LVAR byte; None for reserved codes."""
    if lvar <= 0xBF:
        return 1 + lvar
    if 0xC0 <= lvar <= 0xC9 or 0xD0 <= lvar <= 0xD9:
        return 1 + (lvar & 0x0F)
    if 0xE0 <= lvar <= 0xEF:
        return 1 + lvar - 0xE0
    if 0xF0 <= lvar <= 0xF4:
        return 1 + 4 * (lvar - 0xEC)
    return {0xF5: 1 + 48, 0xF6: 1 + 64, 0xF8: 1 + 8}.get(lvar)


FIXED_DATA_LENGTH = {0x0: 0, 0x1: 1, 0x2: 2, 0x3: 3, 0x4: 4, 0x5: 4, 0x6: 6, 0x7: 8,
                     0x8: 0, 0x9: 1, 0xA: 2, 0xB: 3, 0xC: 4, 0xE: 6}


def walk_records(frame):
    """Data records of a variable-structure frame as (offset, DIF, VIF offset) up to a
    special DIF, which ends the walk as (offset, DIF, None). Raises ValueError when the
    records do not divide the frame."""
    end = len(frame) - 2  # checksum position
    p = HEADER_END
    records = []
    while p < end:
        start, dif = p, frame[p]
        if dif & 0x0F == 0x0F:
            if dif == DIF_FILLER:
                p += 1
                continue
            records.append((start, dif, None))
            return records
        p += 1
        last = dif
        while last & 0x80:
            if p >= end:
                raise ValueError(f"DIFE past the frame at {p}")
            last = frame[p]
            p += 1
        if p >= end:
            raise ValueError(f"no VIF at {p}")
        vif_at, vif = p, frame[p]
        p += 1
        if vif & 0x7F == 0x7C:  # plain-text VIF: its length and text follow at once
            if p >= end:
                raise ValueError(f"no text length at {p}")
            p += 1 + frame[p]
        last = vif
        while last & 0x80:  # VIFEs
            if p >= end:
                raise ValueError(f"VIFE past the frame at {p}")
            last = frame[p]
            p += 1
        if dif & 0x0F == 0x0D:
            length = lvar_length(frame[p]) if p < end else None
            if length is None:
                raise ValueError(f"LVAR without a length at {p}")
        else:
            length = FIXED_DATA_LENGTH[dif & 0x0F]
        p += length
        if p > end:
            raise ValueError(f"record at {start} runs past the checksum")
        records.append((start, dif, vif_at))
    return records


def chain_frame(frame, more_follows):
    """The frame ending with DIF 0x1F when more_follows, else without it (0x0F); a
    frame without special DIF gets a 0x1F appended. Raises ValueError when the records
    cannot be walked or the frame has no room."""
    if not is_long_frame(frame) or frame[6] != CI_VARIABLE:
        raise ValueError("not a variable-structure long frame")
    records = walk_records(frame)
    special = [r for r in records if r[2] is None and r[1] in (DIF_MANUFACTURER, DIF_MORE_FOLLOWS)]
    out = bytearray(frame)
    if special:
        out[special[0][0]] = DIF_MORE_FOLLOWS if more_follows else DIF_MANUFACTURER
    elif more_follows:
        if frame[1] >= 0xFF:
            raise ValueError("no room for DIF 0x1F")
        out[-2:-2] = bytes([DIF_MORE_FOLLOWS])
        out[1] = out[2] = frame[1] + 1
    return with_checksum(out)


def fabrication_of(frame):
    """Wire bytes of the fabrication-number record (DIF 0x0C, VIF 0x78), or None."""
    try:
        records = walk_records(frame)
    except ValueError:
        return None
    for start, dif, vif_at in records:
        if dif == EXTENSION_DIF and vif_at == start + 1 and frame[vif_at] == EXTENSION_VIF:
            return bytes(frame[vif_at + 1:vif_at + 5])
    return None


def nibbles_match(value, pattern):
    """Each pattern nibble 0xF matches any nibble; others must be equal."""
    for v, p in zip(value, pattern):
        for shift in (0, 4):
            pn = (p >> shift) & 0xF
            if pn != 0xF and pn != (v >> shift) & 0xF:
                return False
    return True


def identity_matches(identity, pattern):
    """Secondary selection: identification digits with F wildcards per digit;
    manufacturer, version and medium each match exactly or are all-F wildcards."""
    if not nibbles_match(identity[0:4], pattern[0:4]):
        return False
    for field in (slice(4, 6), slice(6, 7), slice(7, 8)):
        wanted = pattern[field]
        if any(b != 0xFF for b in wanted) and wanted != identity[field]:
            return False
    return True


# ---------------------------------------------------------------- requests

class Request:
    """One frame received from the master."""

    def __init__(self, raw):
        self.raw = bytes(raw)
        self.kind = None     # one of REQUEST_KINDS, or None when not served
        self.problem = None  # why it is not served
        self.address = None
        self.fcb = None
        self.data = b""
        self._decode()

    def _decode(self):
        raw = self.raw
        if raw[0] == SHORT_START:
            control, self.address = raw[1], raw[2]
            if checksum(raw[1:3]) != raw[3]:
                self.problem = "bad checksum"
            elif control == SND_NKE:
                self.kind = "snd_nke"
            elif control in (REQ_UD2_FCB0, REQ_UD2_FCB1):
                self.kind, self.fcb = "req_ud2", bool(control & FCB_BIT)
            else:
                self.problem = f"control {control:#04x} not served"
            return
        control, self.address, ci = raw[4], raw[5], raw[6]
        self.data = raw[7:-2]
        if checksum(raw[4:-2]) != raw[-2]:
            self.problem = "bad checksum"
        elif control & SND_UD_MASK != SND_UD:
            self.problem = f"control {control:#04x} not served"
        elif ci == CI_APPLICATION_RESET:
            self.kind = "app_reset"
        elif ci == CI_DATA_SEND:
            self.kind = "data_send"
        elif ci == CI_SELECTION and self.address == ADDRESS_SELECTED and len(self.data) in (8, 14):
            if len(self.data) == 14 and self.data[8:10] != bytes([EXTENSION_DIF, EXTENSION_VIF]):
                self.problem = "extended selection without fabrication number"
            else:
                self.kind = "select"
        else:
            self.problem = f"CI {ci:#04x} not served"


class RequestParser:
    """Cuts the master's byte stream into frames; bytes that start no frame are junk."""

    def __init__(self):
        self.buffer = bytearray()
        self.started = 0.0  # arrival of the first byte in the buffer

    def feed(self, data, now):
        """Returns [(kind, bytes, first byte arrival)] with kind 'frame' or 'junk'."""
        if not self.buffer:
            self.started = now
        elif now - self.started > STALE_PARTIAL_SECONDS and data:
            pieces = [("junk", bytes(self.buffer), self.started)]
            self.buffer.clear()
            self.started = now
            return pieces + self.feed(data, now)
        self.buffer += data
        out, junk = [], bytearray()
        while self.buffer:
            size = self._frame_size()
            if size == 0:
                break
            if size < 0:
                junk.append(self.buffer.pop(0))
                continue
            if junk:
                out.append(("junk", bytes(junk), self.started))
                junk.clear()
            out.append(("frame", bytes(self.buffer[:size]), self.started))
            del self.buffer[:size]
            self.started = now
        if junk:
            out.append(("junk", bytes(junk), self.started))
        return out

    def _frame_size(self):
        """Size of the frame at the buffer start, 0 when more bytes are needed, -1 when
        the first byte starts no frame."""
        b = self.buffer
        if b[0] == SHORT_START:
            if len(b) < 5:
                return 0
            return 5 if b[4] == STOP else -1
        if b[0] == LONG_START:
            if len(b) < 4:
                return 0
            if b[1] != b[2] or b[3] != LONG_START or b[1] < 3:
                return -1
            size = b[1] + 6
            if len(b) < size:
                return 0
            return size if b[size - 1] == STOP else -1
        return -1


# ---------------------------------------------------------------- answers and faults

class Transmission:
    """What a link sends for one request: pieces (bytes, gap in s before the piece), and
    whether a TCP link closes the connection afterwards."""

    def __init__(self, pieces=None, close=False):
        self.pieces = pieces or []
        self.close = close

    def extend(self, other):
        self.pieces += other.pieces
        self.close = self.close or other.close


class Fault:
    """A fault armed for a request kind (or "any") for `count` answers, None: until
    cleared. It acts only on requests the slave answers; the slave's state has moved
    on as for a good answer (a lost or spoilt answer, not a lost request).
      silence        nothing is sent
      bad_checksum   a long frame with its checksum off by one; a single character
                     with its lowest bit flipped
      wrong_address  a long frame with another A field and, in a variable-structure
                     header, another identification (checksum good); 0xE5 unchanged
      echo           the request's own bytes, then the answer
      split          the answer in pieces of `piece` bytes (default 4) with `gap` ms
                     (default 50) before each further piece
      e5             0xE5 in place of the answer
      long_frame     `frame` (hex, sent as it stands) in place of the answer; without
                     it the slave's current telegram
      close          a TCP link closes the connection instead of answering; other
                     links send nothing
    """

    PARAMETERS = {"split": {"piece", "gap"}, "long_frame": {"frame"}}

    def __init__(self, request_kind, fault, count=None, **params):
        if request_kind != "any" and request_kind not in REQUEST_KINDS:
            raise ValueError(f"unknown request kind {request_kind!r}")
        if fault not in FAULT_KINDS:
            raise ValueError(f"unknown fault {fault!r}")
        unknown = set(params) - self.PARAMETERS.get(fault, set())
        if unknown:
            raise ValueError(f"fault {fault} takes no {sorted(unknown)}")
        self.request_kind, self.fault = request_kind, fault
        self.remaining = None if count is None else int(count)
        self.piece = max(1, int(params.get("piece", 4)))
        self.gap = float(params.get("gap", 50)) / 1000.0
        frame = params.get("frame")
        self.frame = bytes.fromhex(frame) if isinstance(frame, str) else frame

    def applies(self, request_kind):
        return self.request_kind in ("any", request_kind) and self.remaining != 0

    def apply(self, request, answer, slave):
        """The transmission for answer (bytes) under this fault."""
        if self.remaining is not None:
            self.remaining -= 1
        kind = self.fault
        if kind == "silence":
            return Transmission()
        if kind == "close":
            return Transmission(close=True)
        if kind == "split":
            return Transmission([(answer[i:i + self.piece], self.gap if i else 0.0)
                                 for i in range(0, len(answer), self.piece)])
        return Transmission([(self._replacement(request, answer, slave), 0.0)])

    def _replacement(self, request, answer, slave):
        kind = self.fault
        if kind == "bad_checksum":
            out = bytearray(answer)
            if is_long_frame(answer):
                out[-2] = (out[-2] + 1) & 0xFF
            else:
                out[0] ^= 0x01
            return bytes(out)
        if kind == "wrong_address":
            return _wrong_identity(answer)
        if kind == "echo":
            return request.raw + answer
        if kind == "e5":
            return bytes([ACK])
        return self.frame or slave.current_telegram() or answer


def _wrong_identity(answer):
    """Another A field and, in a variable-structure header, another identification."""
    if not is_long_frame(answer):
        return answer
    out = bytearray(answer)
    out[5] = (out[5] + 1) & 0xFF
    if out[6] in (CI_VARIABLE, CI_FIXED) and len(out) >= 13:
        out[7] ^= 0x11  # identification digits, still decimal
    return with_checksum(out)


# ---------------------------------------------------------------- slaves

class Slave:
    """One meter: addresses, telegrams, FCB state, selection and armed faults.

    Its secondary address (8 bytes in wire order: identification, manufacturer,
    version, medium) and fabrication number (4 bytes, for the extended selection) come
    from its first variable-structure telegram unless given; a given secondary address
    is written into the header of every variable-structure telegram. Chain mode "auto"
    ends every telegram but the last with DIF 0x1F and the last without it, "all" ends
    every telegram with 0x1F, "none" leaves the special DIFs as the file has them."""

    def __init__(self, name, primary, telegrams=(), secondary=None, fabrication=None, chain="auto"):
        if not 0 <= primary <= MAX_PRIMARY:
            raise ValueError(f"primary address {primary} outside 0..{MAX_PRIMARY}")
        if chain not in CHAIN_MODES:
            raise ValueError(f"chain mode {chain!r} is not one of {CHAIN_MODES}")
        self.name, self.primary, self.chain = name, primary, chain
        self.fixed_secondary = _wire_bytes(secondary, 8, "secondary")
        self.fixed_fabrication = _wire_bytes(fabrication, 4, "fabrication")
        self.telegrams, self.secondary, self.fabrication = [], None, None
        self.link = None  # name of the link it sits on
        self.selected = False
        self.position, self.last_fcb = 0, None
        self.faults = []
        self.received_data = []  # data of every data send / SND_UD, in order
        self.set_telegrams(list(telegrams))

    def set_telegrams(self, frames):
        """Replace the telegrams; the next REQ_UD2 gets the first one."""
        prepared = [self._prepare(f, i, len(frames)) for i, f in enumerate(frames)]
        self.telegrams = prepared
        first = next((f for f in prepared if is_long_frame(f) and f[6] == CI_VARIABLE
                      and len(f) >= 17), None)
        self.secondary = self.fixed_secondary or (bytes(first[7:15]) if first else None)
        self.fabrication = self.fixed_fabrication or (fabrication_of(first) if first else None)
        self.restart()

    def _prepare(self, frame, index, count):
        if not is_long_frame(frame):
            return frame
        out = bytearray(frame)
        if self.fixed_secondary and out[6] == CI_VARIABLE and len(out) >= 17:
            out[7:15] = self.fixed_secondary
        out = with_checksum(out)
        want = {"auto": index < count - 1 if count > 1 else None, "all": True, "none": None}[self.chain]
        if want is not None:
            try:
                out = chain_frame(out, want)
            except ValueError:
                pass  # left as it stands: its records do not divide the frame
        return bytes(out)

    def restart(self):
        self.position, self.last_fcb = 0, None

    def current_telegram(self):
        if not self.telegrams:
            return None
        return self._addressed(self.telegrams[self.position])

    def _addressed(self, frame):
        if not is_long_frame(frame):
            return frame
        out = bytearray(frame)
        out[5] = self.primary
        return with_checksum(out)

    def is_addressed(self, request):
        a = request.address
        if a in (ADDRESS_BROADCAST_ANSWER, ADDRESS_BROADCAST):
            return True
        if a == ADDRESS_SELECTED:
            return self.selected
        return a == self.primary

    def handle(self, request):
        """Acts on a request and returns the answer bytes, or None for no answer."""
        kind = request.kind
        if kind == "select":
            pattern = request.data
            hit = (self.secondary is not None and identity_matches(self.secondary, pattern[0:8])
                   and (len(pattern) == 8 or (self.fabrication is not None
                                              and nibbles_match(self.fabrication, pattern[10:14]))))
            self.selected = hit
            if not hit:
                return None
            self.restart()
            return bytes([ACK])
        if not self.is_addressed(request):
            return None
        answer = self._act(request)
        return None if request.address == ADDRESS_BROADCAST else answer

    def _act(self, request):
        kind = request.kind
        if kind == "snd_nke":
            self.restart()
            if request.address == ADDRESS_SELECTED:
                self.selected = False
            return bytes([ACK])
        if kind == "app_reset":
            self.restart()
            return bytes([ACK])
        if kind == "data_send":
            self.received_data.append(request.data)
            return bytes([ACK])
        if not self.telegrams:
            return None
        if self.last_fcb is not None and request.fcb != self.last_fcb:
            self.position = (self.position + 1) % len(self.telegrams)
        self.last_fcb = request.fcb
        return self.current_telegram()

    def add_fault(self, request_kind, fault, count=None, **params):
        self.faults.append(Fault(request_kind, fault, count, **params))

    def clear_faults(self):
        self.faults.clear()

    def transmission(self, request, answer):
        for fault in self.faults:
            if fault.applies(request.kind):
                out = fault.apply(request, answer, self)
                self.faults = [f for f in self.faults if f.remaining != 0]
                return out
        return Transmission([(answer, 0.0)])


def _wire_bytes(value, size, what):
    if value is None:
        return None
    data = bytes.fromhex(value) if isinstance(value, str) else bytes(value)
    if len(data) != size:
        raise ValueError(f"{what} needs {size} bytes in wire order, got {len(data)}")
    return data


# ---------------------------------------------------------------- log

class FrameLog:
    """Every frame and note as a tab-separated line: UTC time, link, direction
    (rx, tx, junk, note), bytes as hex or the note's text. Thread-safe."""

    def __init__(self, path=None, stream=None):
        self.lock = threading.Lock()
        self.records = []
        self.file = open(path, "a", encoding="utf-8") if path else None
        self.stream = stream

    def write(self, link, direction, payload):
        text = payload if isinstance(payload, str) else hex_text(payload)
        with self.lock:  # stamped under the lock: the lines stay in time order
            stamp = time.time()
            line = "\t".join((_utc(stamp), link, direction, text))
            self.records.append((stamp, link, direction, text))
            for out in (self.file, self.stream):
                if out:
                    out.write(line + "\n")
                    out.flush()

    def frames(self, link=None, direction=None, since=0):
        """[(time, link, direction, bytes)] of rx/tx/junk lines, from the since-th line on
        (a mark taken with `mark`)."""
        with self.lock:
            records = self.records[since:]
        return [(t, l, d, bytes.fromhex(x)) for t, l, d, x in records
                if d != "note" and (link is None or l == link) and (direction is None or d == direction)]

    def mark(self):
        """The number of lines so far: frames(since=mark()) are the ones after now."""
        with self.lock:
            return len(self.records)

    def notes(self):
        with self.lock:
            return [x for _, _, d, x in self.records if d == "note"]

    def close(self):
        with self.lock:
            if self.file:
                self.file.close()
                self.file = None


def _utc(stamp):
    return datetime.fromtimestamp(stamp, timezone.utc).strftime("%Y-%m-%dT%H:%M:%S.%fZ")


def read_log(path):
    """A log file as [(datetime, link, direction, bytes or note text)]."""
    out = []
    for line in Path(path).read_text(encoding="utf-8").splitlines():
        stamp, link, direction, text = line.split("\t", 3)
        when = datetime.strptime(stamp, "%Y-%m-%dT%H:%M:%S.%fZ").replace(tzinfo=timezone.utc)
        out.append((when, link, direction, text if direction == "note" else bytes.fromhex(text)))
    return out


# ---------------------------------------------------------------- links

class Link:
    """One bus: its slaves, the pacing and the thread that serves the transport."""

    close_effect = "nothing sent (no connection to close)"

    def __init__(self, simulator, name, baud):
        self.simulator, self.name, self.baud = simulator, name, baud
        self.slaves = []
        self.stopping = threading.Event()
        self.thread = None

    @property
    def byte_time(self):
        return BITS_PER_BYTE / self.baud if self.baud else 0.0

    def start(self):
        self.thread = threading.Thread(target=self._run_guarded, name=f"mbus-{self.name}", daemon=True)
        self.thread.start()

    def stop(self):
        self.stopping.set()
        if self.thread:
            self.thread.join(timeout=5)
        self.close_transport()

    def _run_guarded(self):
        try:
            self.run()
        except Exception as error:  # a dying link is reported, never silent
            self.simulator.log.write(self.name, "note", f"link stopped: {error!r}")

    def received(self, parser, data, now, send):
        """Feeds bytes from the master; answers each complete request through send."""
        for kind, raw, started in parser.feed(data, now):
            if kind == "junk":
                self.simulator.log.write(self.name, "junk", raw)
                continue
            counts_at = started + len(raw) * self.byte_time
            _sleep_until(counts_at)
            self.simulator.log.write(self.name, "rx", raw)
            out = self.simulator.answer(self, Request(raw))
            if self.send_paced(out, max(counts_at, time.monotonic()), send) is False:
                return False
        return True

    def serve(self, source, read):
        """Serves a link with one readable source; read() gives (bytes, parser, send)
        or None."""
        while not self.stopping.is_set():
            if not select.select([source], [], [], POLL_SECONDS)[0]:
                continue
            got = read()
            if not got:
                continue
            data, parser, send = got
            try:
                self.received(parser, data, time.monotonic(), send)
            except OSError as error:  # the answer could not go out; the link goes on
                self.simulator.log.write(self.name, "note", f"send failed: {error}")

    def send_paced(self, out, start, send):
        """Sends the pieces: each byte when its wire time has passed, counted from start
        (absolute schedule); gaps add to the schedule. Returns False after a close."""
        t = start
        for piece, gap in out.pieces:
            t += gap
            if self.byte_time:
                t = self.send_piece_paced(piece, t, send)
            else:
                _sleep_until(t)
                send(piece)
                t = max(t, time.monotonic())
            self.simulator.log.write(self.name, "tx", piece)
        if out.close:
            self.simulator.log.write(self.name, "note", f"fault close: {self.close_effect}")
            return False
        return True

    def send_piece_paced(self, piece, t, send):
        for i in range(len(piece)):
            t += self.byte_time
            _sleep_until(t)
            send(piece[i:i + 1])
        return t

    def close_transport(self):
        pass


def _sleep_until(when):
    delay = when - time.monotonic()
    if delay > 0:
        time.sleep(delay)


class TcpLink(Link):
    """A listening socket on 127.0.0.1; every accepted connection talks to the bus."""

    close_effect = "connection closed"

    def __init__(self, simulator, name, port=0, baud=None, host="127.0.0.1"):
        super().__init__(simulator, name, baud)
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind((host, port))
        self.listener.listen(8)
        self.port = self.listener.getsockname()[1]
        self.connections = {}

    def run(self):
        while not self.stopping.is_set():
            readable, _, _ = select.select([self.listener, *self.connections], [], [], POLL_SECONDS)
            now = time.monotonic()
            for sock in readable:
                if sock is self.listener:
                    conn, peer = self.listener.accept()
                    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                    self.connections[conn] = RequestParser()
                    self.simulator.log.write(self.name, "note", f"connected {peer[0]}:{peer[1]}")
                    continue
                try:
                    data = sock.recv(4096)
                    served = bool(data) and self.received(self.connections[sock], data, now, sock.sendall)
                    why = "peer closed" if not data else "closed"
                except OSError as error:  # reset by the peer, also while answering
                    served, why = False, f"connection lost: {error}"
                if not served:
                    self._drop(sock, why)

    def _drop(self, sock, why):
        self.connections.pop(sock, None)
        try:
            sock.close()
        finally:
            self.simulator.log.write(self.name, "note", why)

    def close_transport(self):
        for sock in list(self.connections):
            sock.close()
        self.connections.clear()
        self.listener.close()


class UdpLink(Link):
    """A datagram socket on 127.0.0.1; answers go to the sender of the request, one
    datagram per piece, each once its last byte's wire time has passed."""

    def __init__(self, simulator, name, port=0, baud=None, host="127.0.0.1"):
        super().__init__(simulator, name, baud)
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind((host, port))
        self.port = self.sock.getsockname()[1]
        self.parsers = {}

    def run(self):
        self.serve(self.sock, self._read)

    def _read(self):
        try:
            data, peer = self.sock.recvfrom(65536)
        except OSError:
            return None
        parser = self.parsers.setdefault(peer, RequestParser())
        return data, parser, lambda b: self.sock.sendto(b, peer)

    def send_piece_paced(self, piece, t, send):
        t += len(piece) * self.byte_time
        _sleep_until(t)
        send(piece)
        return t

    def close_transport(self):
        self.sock.close()


class SerialLink(Link):
    """A serial line: the master end of a pty (an fd) or a device path opened raw."""

    def __init__(self, simulator, name, fd=None, path=None, baud=None):
        super().__init__(simulator, name, baud)
        if (fd is None) == (path is None):
            raise ValueError("a serial link needs exactly one of fd and path")
        self.owns_fd = fd is None
        self.fd = fd if fd is not None else os.open(path, os.O_RDWR | os.O_NOCTTY)
        if self.owns_fd:
            tty.setraw(self.fd)
        self.path = path
        self.parser = RequestParser()

    def run(self):
        self.serve(self.fd, self._read)

    def _read(self):
        try:
            data = os.read(self.fd, 4096)
        except OSError:  # EIO while no process holds the other end
            time.sleep(POLL_SECONDS)
            return None
        return (data, self.parser, self._write_all) if data else None

    def _write_all(self, data):
        view = memoryview(data)
        deadline = time.monotonic() + WRITE_BOUND_SECONDS
        while view and time.monotonic() < deadline:
            try:
                view = view[os.write(self.fd, view):]
            except BlockingIOError:
                time.sleep(0.001)

    def close_transport(self):
        if self.owns_fd and self.fd is not None:
            os.close(self.fd)
            self.fd = None


# ---------------------------------------------------------------- simulator

def default_frames_folder():
    """The telegram corpus kept in the repository."""
    return PROJECT_ROOT / "tests" / "data" / "mbus-frames"


class Simulator:
    """The links and slaves, the frame log and the telegram folder."""

    def __init__(self, frames_folder=None, log_path=None, log_stream=None, baud=None):
        self.folder = Path(frames_folder) if frames_folder else default_frames_folder()
        if not self.folder.is_dir():
            raise FrameFolderError(f"telegram folder {self.folder} does not exist")
        self.log = FrameLog(log_path, log_stream)
        self.baud = baud
        self.lock = threading.RLock()
        self.links, self.slaves = {}, {}
        self.started = False

    # links ------------------------------------------------------------
    def add_tcp_link(self, name="tcp", port=0, baud=None):
        return self._add_link(TcpLink(self, name, port, self._baud(baud)))

    def add_udp_link(self, name="udp", port=0, baud=None):
        return self._add_link(UdpLink(self, name, port, self._baud(baud)))

    def add_serial_link(self, name="pty", fd=None, path=None, baud=None):
        return self._add_link(SerialLink(self, name, fd=fd, path=path, baud=self._baud(baud)))

    def _baud(self, baud):
        return self.baud if baud is None else baud

    def _add_link(self, link):
        if link.name in self.links:
            link.close_transport()
            raise ValueError(f"link {link.name!r} exists")
        self.links[link.name] = link
        if self.started:
            link.start()
        return link

    # slaves -----------------------------------------------------------
    def add_slave(self, link, name, primary, files=(), **options):
        """A slave on a link; files are relative to the telegram folder (one file, or a
        list whose frames are served in order). A bad file is reported and the slave
        starts without telegrams."""
        if name in self.slaves:
            raise ValueError(f"slave {name!r} exists")
        slave = Slave(name, primary, **options)
        with self.lock:
            self.links[link].slaves.append(slave)
            self.slaves[name] = slave
            slave.link = link
        if files:
            try:
                self.set_telegrams(name, files)
            except TelegramFileError:
                pass
        return slave

    def resolve(self, name):
        path = Path(name)
        return path if path.is_absolute() else self.folder / path

    def load(self, files):
        names = [files] if isinstance(files, (str, Path)) else list(files)
        frames = []
        for name in names:
            frames += load_telegram_file(self.resolve(name))
        return frames

    def set_telegrams(self, slave_name, files):
        """Switch a slave's telegram file(s) while running. A file that is missing or not
        hex byte pairs is reported in the log and raised; the slave keeps what it had."""
        slave = self.slaves[slave_name]
        try:
            frames = self.load(files)
        except TelegramFileError as error:
            self.log.write(slave.link, "note", f"slave {slave_name}: telegram file refused: {error}")
            raise
        with self.lock:
            slave.set_telegrams(frames)
        self.log.write(slave.link, "note", f"slave {slave_name}: {len(frames)} telegram(s) from {files}")

    def add_fault(self, slave_name, request_kind, fault, count=None, **params):
        with self.lock:
            self.slaves[slave_name].add_fault(request_kind, fault, count, **params)

    def clear_faults(self, slave_name=None):
        with self.lock:
            for slave in ([self.slaves[slave_name]] if slave_name else self.slaves.values()):
                slave.clear_faults()

    # serving ----------------------------------------------------------
    def answer(self, link, request):
        """The transmission of every slave of the link that answers the request."""
        out = Transmission()
        if request.kind is None:
            self.log.write(link.name, "note", f"ignored: {request.problem}")
            return out
        with self.lock:
            for slave in link.slaves:
                answer = slave.handle(request)
                if answer is not None:
                    out.extend(slave.transmission(request, answer))
        return out

    def start(self):
        self.started = True
        for link in self.links.values():
            link.start()
        return self

    def stop(self):
        for link in self.links.values():
            link.stop()
        self.log.close()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


# ---------------------------------------------------------------- control socket

class ControlServer:
    """Line commands on a TCP socket at 127.0.0.1, one reply line each ("ok ..." or
    "error ..."):
      telegrams SLAVE FILE [FILE ...]         switch the slave's telegram file(s), which
                                              lie in the telegram folder
      fault SLAVE KIND FAULT [COUNT|-] [key=value ...]   arm a fault (- until cleared)
      clear [SLAVE]                           clear faults
      slaves                                  names, links, addresses, telegram positions
      quit                                    stop the simulator
    """

    def __init__(self, simulator, port=0):
        self.simulator = simulator
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", port))
        self.sock.listen(4)
        self.port = self.sock.getsockname()[1]
        self.quit = threading.Event()

    def serve(self, bound_seconds=None):
        """Serves until quit (or the bound in seconds has passed)."""
        deadline = None if bound_seconds is None else time.monotonic() + bound_seconds
        clients = {}
        while not self.quit.is_set() and (deadline is None or time.monotonic() < deadline):
            readable, _, _ = select.select([self.sock, *clients], [], [], 0.1)
            for sock in readable:
                if sock is self.sock:
                    conn, _ = sock.accept()
                    clients[conn] = bytearray()
                    continue
                try:
                    data = sock.recv(4096)
                except OSError:
                    data = b""
                if not data:
                    clients.pop(sock)
                    sock.close()
                    continue
                clients[sock] += data
                while b"\n" in clients[sock]:
                    line, _, rest = bytes(clients[sock]).partition(b"\n")
                    clients[sock] = bytearray(rest)
                    sock.sendall((self.execute(line.decode("utf-8", "replace")) + "\n").encode())
        for sock in clients:
            sock.close()
        self.sock.close()

    def execute(self, line):
        words = line.split()
        if not words:
            return "error empty command"
        try:
            return self._execute(words[0], words[1:])
        except (KeyError, ValueError, IndexError, TelegramFileError) as error:
            return f"error {error}"

    def _execute(self, command, args):
        sim = self.simulator
        if command == "telegrams":
            folder = sim.folder.resolve()
            outside = [n for n in args[1:] if not sim.resolve(n).resolve().is_relative_to(folder)]
            if outside or not args[1:]:
                return f"error telegram files must lie in {folder}: {outside}"
            sim.set_telegrams(args[0], args[1:])
            return "ok"
        if command == "fault":
            count = None if len(args) < 4 or args[3] == "-" else int(args[3])
            params = dict(a.split("=", 1) for a in args[4:])
            sim.add_fault(args[0], args[1], args[2], count, **params)
            return "ok"
        if command == "clear":
            sim.clear_faults(args[0] if args else None)
            return "ok"
        if command == "slaves":
            return "ok " + json.dumps({s.name: {"link": s.link, "primary": s.primary,
                                                 "position": s.position,
                                                 "telegrams": len(s.telegrams)}
                                        for s in sim.slaves.values()})
        if command == "quit":
            self.quit.set()
            return "ok"
        return f"error unknown command {command}"


# ---------------------------------------------------------------- command line

def parse_slave(text):
    """LINK:PRIMARY:FILE[+FILE...][:key=value[,key=value...]] with keys secondary,
    fabrication (hex in wire order) and chain (auto, all, none)."""
    parts = text.split(":", 3)
    if len(parts) < 3:
        raise argparse.ArgumentTypeError(f"slave {text!r}: want LINK:PRIMARY:FILES[:OPTIONS]")
    options = dict(o.split("=", 1) for o in parts[3].split(",")) if len(parts) == 4 and parts[3] else {}
    unknown = set(options) - {"secondary", "fabrication", "chain", "name"}
    if unknown:
        raise argparse.ArgumentTypeError(f"slave {text!r}: unknown options {sorted(unknown)}")
    return parts[0], int(parts[1], 0), [f for f in parts[2].split("+") if f], options


def build_argument_parser():
    parser = argparse.ArgumentParser(
        description=__doc__.split("\n\n")[0], formatter_class=argparse.RawDescriptionHelpFormatter,
        epilog="control socket:" + ControlServer.__doc__.split(":", 1)[1]
        + f"\nrequest kinds: any {' '.join(REQUEST_KINDS)}\nfaults:\n" + Fault.__doc__.split("\n", 3)[3])
    parser.add_argument("--frames", help="telegram folder (default: %(default)s)",
                        default=str(default_frames_folder()))
    parser.add_argument("--tcp", type=int, metavar="PORT", help="TCP link on 127.0.0.1:PORT (0: any)")
    parser.add_argument("--udp", type=int, metavar="PORT", help="UDP link on 127.0.0.1:PORT (0: any)")
    parser.add_argument("--pty", action="store_true", help="serial link on a new pty")
    parser.add_argument("--serial", metavar="PATH", help="serial link on an existing device (e.g. a pty)")
    parser.add_argument("--com", type=int, metavar="N", help="map COM N of the Wine prefix to the pty")
    parser.add_argument("--baud", type=int, default=0, help="pace at this baud rate (0: off)")
    parser.add_argument("--slave", action="append", type=parse_slave, default=[],
                        help="LINK:PRIMARY:FILE[+FILE...][:secondary=HEX,fabrication=HEX,chain=MODE]")
    parser.add_argument("--meters", type=int, default=1,
                        help="without --slave: this many slaves per link, addresses 1.., good/*.hex in turn")
    parser.add_argument("--log", help="frame log file (default: standard error)")
    parser.add_argument("--control", type=int, default=0, metavar="PORT", help="control socket port (0: any)")
    parser.add_argument("--duration", type=float, help="stop after this many seconds")
    return parser


def main(argv=None):
    args = build_argument_parser().parse_args(argv)
    try:
        sim = Simulator(args.frames, log_path=args.log, log_stream=None if args.log else sys.stderr,
                        baud=args.baud or None)
    except FrameFolderError as error:
        print(f"mbus_simulator: {error}", file=sys.stderr)
        return 2
    ready = {"frames": str(sim.folder)}
    pty_ends = None
    if args.tcp is not None:
        ready["tcp"] = sim.add_tcp_link("tcp", args.tcp).port
    if args.udp is not None:
        ready["udp"] = sim.add_udp_link("udp", args.udp).port
    if args.pty:
        sys.path.insert(0, str(Path(__file__).resolve().parent / "wine"))
        import winetest
        master, slave_fd, ready["pty"] = winetest.open_pty()
        pty_ends = (master, slave_fd)  # the slave end stays open: no EIO between masters
        sim.add_serial_link("pty", fd=master)
        if args.com:
            winetest.map_com_port(args.com, ready["pty"])
            ready["com"] = args.com
    elif args.serial:
        sim.add_serial_link("pty", path=args.serial)
        ready["pty"] = args.serial
    if not sim.links:
        print("mbus_simulator: no link (--tcp, --udp, --pty or --serial)", file=sys.stderr)
        return 2
    try:
        _add_cli_slaves(sim, args)
    except (ValueError, KeyError, TelegramFileError) as error:
        print(f"mbus_simulator: {error}", file=sys.stderr)
        return 2
    control = ControlServer(sim, args.control)
    ready["control"] = control.port
    ready["slaves"] = {s.name: {"link": s.link, "primary": s.primary} for s in sim.slaves.values()}
    if args.log:
        for note in sim.log.notes():
            if "refused" in note:
                print(f"mbus_simulator: {note}", file=sys.stderr)
    with sim:
        print(json.dumps(ready), flush=True)
        try:
            control.serve(args.duration)
        except KeyboardInterrupt:
            pass
    for fd in pty_ends or ():
        os.close(fd)
    return 0


def _add_cli_slaves(sim, args):
    if args.slave:
        for number, (link, primary, files, options) in enumerate(args.slave, 1):
            name = options.pop("name", f"{link}{primary}" if f"{link}{primary}" not in sim.slaves
                               else f"{link}{primary}_{number}")
            sim.add_slave(link, name, primary, files, **options)
        return
    good = sorted(p.relative_to(sim.folder).as_posix() for p in (sim.folder / "good").glob("*.hex"))
    if not good:
        raise ValueError(f"no telegram files in {sim.folder / 'good'}")
    for link in sim.links:
        for index in range(args.meters):
            primary = 1 + index % MAX_PRIMARY
            sim.add_slave(link, f"{link}{primary}", primary, [good[index % len(good)]])


if __name__ == "__main__":
    sys.exit(main())
