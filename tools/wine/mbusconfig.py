"""Configuration files of MBus.exe for the end-to-end tests and the demo.

A configuration from the repository names fixed ports and COM ports. Before MBus.exe runs
on it, its channels are pointed at endpoints the caller holds, so that a run never talks
to whatever else listens on this machine:

    with ClosedPorts() as closed, PtyComPorts() as serial:
        text = with_ports(text, closed.for_channels(text))
        serial.map_all(serial_ports(text))

A simulator in place of the closed ports is the same call with its ports. Rows are
split at every comma (the repository's files quote no field).
"""
import os
import socket

import winetest

# Columns of a [CHANNEL] row and its link types.
LINK_TYPE, PORT, COM_PORT = 19, 21, 24
TCP, UDP, SERIAL = 0, 2, 4


def channel_rows(text):
    """(line index, fields) of every [CHANNEL] row, the keyword in any case."""
    for index, line in enumerate(text.splitlines()):
        fields = line.split(",")
        if fields[0].strip().upper() == "[CHANNEL]" and len(fields) > COM_PORT:
            yield index, fields


def link_type(fields):
    return int(fields[LINK_TYPE]) if fields[LINK_TYPE].strip() else TCP


def with_ports(text, ports):
    """The text with the port column of each channel named in ports ({name: port}) replaced."""
    lines = text.splitlines()
    for index, fields in channel_rows(text):
        if fields[1] in ports:
            fields[PORT] = str(ports[fields[1]])
            lines[index] = ",".join(fields)
    return "\n".join(lines) + "\n"


def serial_ports(text):
    """The COM port numbers of the serial channels."""
    return sorted({int(fields[COM_PORT]) for _, fields in channel_rows(text) if link_type(fields) == SERIAL})


class ClosedPorts:
    """Local TCP and UDP ports that nobody serves: bound but never listening (a connect is
    refused) or never answering, and held until close() so no other program takes them."""

    def __init__(self):
        self.sockets = []

    def _bind(self, kind):
        held = socket.socket(socket.AF_INET, kind)
        held.bind(("127.0.0.1", 0))
        self.sockets.append(held)
        return held.getsockname()[1]

    def tcp(self):
        return self._bind(socket.SOCK_STREAM)

    def udp(self):
        return self._bind(socket.SOCK_DGRAM)

    def for_channels(self, text):
        """{channel name: closed port} for every TCP and UDP channel of the text."""
        ports = {}
        for _, fields in channel_rows(text):
            kind = link_type(fields)
            if kind in (TCP, UDP):
                ports[fields[1]] = self.tcp() if kind == TCP else self.udp()
        return ports

    def close(self):
        for held in self.sockets:
            held.close()
        self.sockets.clear()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class PtyComPorts:
    """COM ports of the prefix mapped to pseudo-terminals that this object holds open (a
    serial line with nobody at its far end); close() puts the former mappings back."""

    def __init__(self):
        self.descriptors = []
        self.former = {}

    def map(self, number):
        link = winetest.prefix_path() / "dosdevices" / f"com{number}"
        if number not in self.former:
            self.former[number] = os.readlink(link) if link.is_symlink() else None
        master, slave, device = winetest.open_pty()
        self.descriptors += [master, slave]
        winetest.map_com_port(number, device)
        return master

    def map_all(self, numbers):
        for number in numbers:
            self.map(number)

    def close(self):
        for number, target in self.former.items():
            link = winetest.prefix_path() / "dosdevices" / f"com{number}"
            if link.is_symlink() or link.exists():
                link.unlink()
            if target is not None:
                link.symlink_to(target)
        self.former.clear()
        for descriptor in self.descriptors:
            os.close(descriptor)
        self.descriptors.clear()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


# Configurations built row by row: channels, their meters and their tags.
# A row's last field counts only when it is not empty: each row gets one more empty cell.
ROOT_FIELDS, CHANNEL_FIELDS, DEVICE_FIELDS, TAG_FIELDS = 19, 35, 25, 38


def _row(cells, width, values):
    row = [""] * (width + 1)
    row[:len(cells)] = cells
    for index, value in values.items():
        row[index] = str(value)
    return ",".join(row) + "\n"


def root_row():
    return _row(["[ROOT]"], ROOT_FIELDS, {})


def channel_row(channel, link=TCP, port=None, host="127.0.0.1", com=None, baud_index=None, reconnect_ms=None):
    """A channel of any link type: host and port for TCP and UDP, the COM port number and
    baud rate index for a serial line."""
    values = {LINK_TYPE: link, 20: host}
    for index, value in ((PORT, port), (COM_PORT, com), (25, baud_index), (30, reconnect_ms)):
        if value is not None:
            values[index] = value
    return _row(["[CHANNEL]", channel], CHANNEL_FIELDS, values)


def tcp_channel_row(channel, port, host="127.0.0.1", reconnect_ms=None):
    return channel_row(channel, TCP, port, host, reconnect_ms=reconnect_ms)


def device_row(channel, device, address, cache_ms=0, init_mode=1, retries=1, response_ms=2000):
    """Back-off and pause 0, one telegram a poll."""
    return _row(["[DEVICE]", channel, "", device], DEVICE_FIELDS,
                {8: retries, 9: response_ms, 10: 0, 11: 0, 12: cache_ms, 13: 1, 14: init_mode, 19: address})


def tag_row(channel, device, tag, record, vartype, rights=1, function=1, flags=None, gain=None,
            write_mode=None, write_template=None, unit=""):
    values = {19: record, 20: function, 21: vartype, 22: rights}
    for index, value in ((25, flags), (27, gain), (36, write_mode), (37, write_template)):
        if value is not None:
            values[index] = value
    return _row(["[TAG]", channel, "", device, tag, "", "", unit], TAG_FIELDS, values)
