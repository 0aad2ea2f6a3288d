"""The status and statistics leaves of MBus.exe through a real OPC client: the link
state of a TCP channel whose peer is a loopback listener, the read-only leaves refusing
writes, and Channel_Enabled switching the link off and on, remembered in
ChannelControl.dat."""
import time
import unittest

from status_leaves_case import (BOUND, CHANNEL, ENABLED, GOOD, ONLINE, PROGID, STATUS, StatusLeavesCase,
                                channel_section_enabled)
import winetest  # noqa: E402  (the case module puts the tools on the path)
from opcinteractive import OpcInteractive  # noqa: E402

OPC_E_BADRIGHTS = 0xC0040006
NEVER = "1601-01-01T00:00:00.000Z"
# From the return of the write switching the channel off to a read of status 2.
DISABLE_BOUND = 0.2


class StatusLeavesTest(StatusLeavesCase):
    def test_link_state_rights_and_the_enabled_switch(self):
        status, online, enabled = STATUS, ONLINE, ENABLED
        device_online, sent = f"{CHANNEL}.Meter1.Statistics_OnLine", f"{CHANNEL}.Meter1.Statistics_SentPackets"
        with OpcInteractive(self.client_program, PROGID, BOUND) as session:
            self.assertEqual(session.send("addgroup g").call("AddGroup").hr, 0)
            added = session.send(f"additems g {status} {online}:BOOL {enabled}:BOOL {device_online}:BOOL {sent}")
            self.assertEqual([item.hr for item in added.items], [0] * 5, added)

            self.wait_for_value(session, status, "1")
            values = self.read(session, status, online, enabled, device_online, sent)
            self.assertEqual([(int(v["quality"], 16), v["value"]) for v in values],
                             [(GOOD, "1"), (GOOD, "true"), (GOOD, "true"), (GOOD, "false"), (GOOD, "0")], values)
            # A device that has never answered: its online leaf carries no time.
            self.assertEqual(values[3]["time"], NEVER, values[3])

            for item, value in ((status, "I4:3"), (online, "BOOL:0"), (device_online, "BOOL:0")):
                written = session.send(f"write g {item} {value}")
                self.assertEqual(written.items[0].hr, OPC_E_BADRIGHTS, written)

            written = session.send(f"write g {enabled} BOOL:0")
            switched = time.monotonic()
            self.assertEqual(written.items[0].hr, 0, written)
            # Polled from the write's return: the read that shows the channel off ends
            # within the bound.
            shown = None
            while shown != "2" and time.monotonic() - switched < DISABLE_BOUND:
                shown = self.read(session, status)[0]["value"]
            took = time.monotonic() - switched
            self.assertEqual(shown, "2", f"Channel_Status after {took:.3f} s")
            self.assertLess(took, DISABLE_BOUND)
            self.assertEqual(self.read(session, enabled)[0]["value"], "false")
            winetest.wait_for(lambda: self.peer.closed >= 1, 5, what="the peer to see the close")
            self.assertEqual(channel_section_enabled(), "0")

        # The switch outlives the server: a new start leaves the channel disabled.
        self.wait_for_server_end()
        accepted = self.peer.accepted
        with OpcInteractive(self.client_program, PROGID, BOUND) as session:
            self.assertEqual(session.send("addgroup g").call("AddGroup").hr, 0)
            session.send(f"additems g {status} {enabled}:BOOL")
            values = self.read(session, status, enabled)
            self.assertEqual([v["value"] for v in values], ["2", "false"], values)
            # The connection thread opens a link once before it looks at the flag, and
            # closes it in its first pass.
            winetest.wait_for(lambda: self.peer.closed == self.peer.accepted, 5, what="the first pass's close")
            accepted = self.peer.accepted

            written = session.send(f"write g {enabled} BOOL:1")
            self.assertEqual(written.items[0].hr, 0, written)
            self.wait_for_value(session, status, "1")
            self.assertEqual(channel_section_enabled(), "1")
            self.assertGreater(self.peer.accepted, accepted)


if __name__ == "__main__":
    unittest.main()
