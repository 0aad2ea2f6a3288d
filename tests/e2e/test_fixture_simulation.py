"""Simulated leaves and the server command leaf of OpcFixtureServer.exe seen by real
OPC clients: device reads of a read-count signal and of a register, a leaf without a
signal and its error text, a shutdown command that reaches a holding client, and a
server state command that shows in GetStatus."""
import signal
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools" / "wine"))
import winetest  # noqa: E402
from opc_fixture_case import BOUND, PROGID, OpcFixtureCase  # noqa: E402
from opcinteractive import OpcInteractive  # noqa: E402

UNDEFINED_SIGNAL = 0xC0048002
GOOD = 0xC0


class FixtureSimulationTest(OpcFixtureCase):

    def client(self, *args):
        result = winetest.run([self.client_program, PROGID, *args], timeout=BOUND)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        return result.stdout

    def add_items(self, session, *ids):
        self.assertEqual(session.send("addgroup g1 rate=1000").call("AddGroup").hr, 0)
        added = session.send("additems g1 " + " ".join(ids) + " active=0")
        self.assertEqual(added.call("AddItems").hr, 0, added)
        self.assertEqual([item.hr for item in added.items], [0] * len(ids), added)

    def read_device(self, session, item_id):
        return session.send(f"read g1 device {item_id}").items[0]

    def test_simulated_leaves_read_and_write_their_signals(self):
        with OpcInteractive(self.client_program, PROGID, BOUND) as session:
            self.add_items(session, "Sim.Reads", "Sim.Register", "Sim.Undefined")
            for expected in ("1", "2"):
                item = self.read_device(session, "Sim.Reads")
                self.assertEqual((item.hr, int(item["quality"], 16), item["vt"], item["value"]),
                                 (0, GOOD, "3", expected), item)

            written = session.send("write g1 Sim.Register I4:5")
            self.assertEqual((written.call("Write").hr, written.items[0].hr), (0, 0), written)
            item = self.read_device(session, "Sim.Register")
            self.assertEqual((item.hr, int(item["quality"], 16), item["value"]), (0, GOOD, "5"), item)

            item = self.read_device(session, "Sim.Undefined")
            self.assertEqual(item.hr, UNDEFINED_SIGNAL, item)
            written = session.send("write g1 Sim.Undefined I4:1")
            self.assertEqual(written.items[0].hr, UNDEFINED_SIGNAL, written)
            self.assertEqual(self.client("errorstring", hex(UNDEFINED_SIGNAL)), "QELCore: Undefined signal.\n")
        self.assertEqual(session.process.returncode, 0)

    def test_commands_reach_the_clients_and_the_status(self):
        with OpcInteractive(self.client_program, PROGID, BOUND) as session:
            self.add_items(session, "Command")
            output = self.scratch / "holder.txt"
            # The holder lets go of its server when asked to, so the server can end later.
            holder = winetest.BackgroundProgram([self.client_program, PROGID, "hold", "40", "release"],
                                                stdout=output)
            with holder:
                winetest.wait_for(lambda: output.exists() and "Holding" in output.read_text(errors="replace"),
                                  BOUND, what="the client to hold its server")
                written = session.send('write g1 Command "BSTR:requestshutdown()"')
                self.assertEqual((written.call("Write").hr, written.items[0].hr), (0, 0), written)
                winetest.wait_for(lambda: not holder.running(), BOUND, what="the holding client to let go")
            text = output.read_text(errors="replace")
            self.assertEqual(text.count('ShutdownRequest: "RequestShutdown() command issued"'), 1, text)
            self.assertIn("Released", text)

            self.assertIn("ServerState: RUNNING (1)", self.client("status"))
            for command, state in (("SETSERVERSTATE(3)", "RUNNING (1)"), ("SETSERVERSTATE(2)", "FAILED (2)"),
                                   ("SetServerState(1)", "RUNNING (1)")):
                with self.subTest(command=command):
                    written = session.send(f'write g1 Command "BSTR:{command}"')
                    self.assertEqual(written.items[0].hr, 0, written)
                    self.assertIn(f"ServerState: {state}", self.client("status"))
        self.assertEqual(session.process.returncode, 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
