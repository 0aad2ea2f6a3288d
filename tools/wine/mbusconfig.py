"""Configuration files of MBus.exe built row by row: one TCP channel, its meters and
their tags, for the end-to-end tests and the demo."""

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


def tcp_channel_row(channel, port, host="127.0.0.1"):
    return _row(["[CHANNEL]", channel], CHANNEL_FIELDS, {19: 0, 20: host, 21: port})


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
