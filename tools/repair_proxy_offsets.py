#!/usr/bin/env python3
"""Repair the parameter type offsets in widl's interpreted (-Oicf) proxy sources.

widl writes, for a parameter that is a pointer to a string pointer ([out] LPWSTR*,
[in, out] LPWSTR* continuation points, [in] LPWSTR*), the offset of the inner string
pointer instead of the offset of the parameter's own pointer node in front of it. The
NDR engine then marshals the parameter one indirection short: out strings come back
NULL or garbage, in/out strings fail with ERROR_NOACCESS. With [string] repeated on an
LPWSTR array it also points into the middle of an array header.

Invariants of a correct format string, which this script restores and checks:
  1. every parameter's type offset is the start of a type node;
  2. the node of a parameter that is not a simple reference is a top-level pointer, so
     no other pointer node in the type format string points at it.
A parameter that breaks (2) is moved up the chain of pointer nodes that lead to its
node, as long as each of them sits directly in front of its pointee (the layout widl
writes for a pointer and its pointee); one that breaks (1) four bytes into an array
header is moved to the header.

Usage: repair_proxy_offsets.py [--check] file_p.c...
  without --check: rewrite the files in place and report what changed;
  --check: change nothing, list every parameter that breaks an invariant, exit 1 if any.
"""
import re
import sys

FC_RP, FC_UP, FC_OP, FC_FP = 0x11, 0x12, 0x13, 0x14
POINTER_TYPES = (FC_RP, FC_UP, FC_OP, FC_FP)
FC_SIMPLE_POINTER = 0x08
FC_BOGUS_ARRAY = 0x21

PARAM_IS_SIMPLE_REF = 0x0100
PARAM_IS_BASE_TYPE = 0x0040

NUMBER = r"(0x[0-9a-fA-F]+|\d+)"
TOKEN = re.compile(r"NdrFcLong\(\s*" + NUMBER + r"\s*\)|NdrFcShort\(\s*" + NUMBER + r"\s*\)|" + NUMBER + r"\s*,")
COMMENT = re.compile(r"/\*.*?\*/", re.S)


class FormatString:
    """One MIDL format-string initialiser: its text span in the file and its bytes."""

    def __init__(self, text, name):
        match = re.search(name + r"\s*=\s*\{\s*0,\s*\{(.*?)\n\s*\}\s*\};", text, re.S)
        if not match:
            raise SystemExit(f"no {name} in the proxy source")
        self.start, self.end = match.span(1)
        self.body = match.group(1)
        self.data = self._bytes(self.body)
        # widl opens every type node with a "/* <offset>" comment at the start of a line
        self.node_starts = {int(n) for n in re.findall(r"^\s*/\*\s*(\d+)[\s*(]", self.body, re.M)}

    @staticmethod
    def _bytes(body):
        # blank the comments out (same length) so numbers inside them are not read
        plain = COMMENT.sub(lambda m: " " * len(m.group(0)), body)
        data = bytearray()
        for m in TOKEN.finditer(plain):
            if m.group(1):
                data += (int(m.group(1), 0) & 0xFFFFFFFF).to_bytes(4, "little")
            elif m.group(2):
                data += (int(m.group(2), 0) & 0xFFFF).to_bytes(2, "little")
            else:
                data.append(int(m.group(3), 0) & 0xFF)
        return data


class TypeFormat(FormatString):
    def __init__(self, text):
        super().__init__(text, "__MIDL_TypeFormatString")
        self.pointees = {}  # offset -> pointer nodes that point at it
        for node in self.node_starts:
            if self._is_pointer_with_offset(node):
                rel = int.from_bytes(self.data[node + 2:node + 4], "little", signed=True)
                self.pointees.setdefault(node + 2 + rel, []).append(node)

    def _is_pointer_with_offset(self, node):
        # a simple pointer carries its pointee inline; only the others hold an offset
        return (node + 3 < len(self.data) and self.data[node] in POINTER_TYPES
                and not self.data[node + 1] & FC_SIMPLE_POINTER)

    def owning_pointer(self, offset):
        """The pointer node directly in front of offset that points at it, or None."""
        for node in self.pointees.get(offset, []):
            if node == offset - 4:
                return node
        return None

    def fixed_offset(self, offset, simple_ref):
        if not simple_ref:
            top = offset
            while (owner := self.owning_pointer(top)) is not None:
                top = owner
            return top
        if offset not in self.node_starts and offset - 4 in self.node_starts \
                and self.data[offset - 4] == FC_BOGUS_ARRAY:
            return offset - 4
        return offset

    def problem(self, offset, simple_ref):
        if offset not in self.node_starts:
            return f"type offset {offset} is not the start of a type node"
        if not simple_ref and offset in self.pointees:
            return (f"type offset {offset} is the pointee of the pointer node(s) at "
                    f"{sorted(self.pointees[offset])}, not a parameter's own node")
        return None


PARAMETER = re.compile(
    r"/\*\s*\d+\s*\(parameter (\w+)\)\s*\*/\s*"
    r"NdrFcShort\((0x[0-9a-fA-F]+)\),[^\n]*\n"
    r"\s*NdrFcShort\(0x[0-9a-fA-F]+\),[^\n]*\n"
    r"(\s*)NdrFcShort\((0x[0-9a-fA-F]+)\),([^\n]*)")
PROCEDURE = re.compile(r"\(procedure ([^)]*)\)")


def parameters(proc_body):
    """(procedure, parameter, flags, type offset, match) of every non-base-type parameter."""
    procedures = [(m.start(), m.group(1)) for m in PROCEDURE.finditer(proc_body)]
    for m in PARAMETER.finditer(proc_body):
        flags = int(m.group(2), 16)
        if flags & PARAM_IS_BASE_TYPE:
            continue
        proc = next((name for pos, name in reversed(procedures) if pos < m.start()), "?")
        yield proc, m.group(1), flags, int(m.group(4), 16), m


def repair(path):
    text = open(path).read()
    types = TypeFormat(text)
    procs = FormatString(text, "__MIDL_ProcFormatString")
    changes = []
    pieces = []
    last = 0
    for proc, name, flags, offset, m in parameters(procs.body):
        new = types.fixed_offset(offset, bool(flags & PARAM_IS_SIMPLE_REF))
        if new == offset:
            continue
        changes.append(f"{proc} {name}: {offset} -> {new}")
        pieces.append(procs.body[last:m.start(4)])
        pieces.append(f"0x{new:x}), /* type offset = {new} (repaired, widl wrote {offset}) */")
        last = m.end(5)
    if changes:
        body = "".join(pieces) + procs.body[last:]
        open(path, "w").write(text[:procs.start] + body + text[procs.end:])
    print(f"{path}: {len(changes)} type offset(s) repaired")
    for change in changes:
        print(f"  {change}")
    return 0


def check(path):
    text = open(path).read()
    types = TypeFormat(text)
    procs = FormatString(text, "__MIDL_ProcFormatString")
    bad = 0
    for proc, name, flags, offset, _ in parameters(procs.body):
        why = types.problem(offset, bool(flags & PARAM_IS_SIMPLE_REF))
        if why:
            bad += 1
            print(f"{path}: {proc} {name}: {why}")
    print(f"{path}: check: {bad} suspicious parameter type offset(s)")
    return bad


def main(argv):
    if argv and argv[0] == "--check":
        return 1 if sum(check(p) for p in argv[1:]) else 0
    for p in argv:
        repair(p)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
