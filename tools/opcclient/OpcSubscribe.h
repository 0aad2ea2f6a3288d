// The subscription modes of OpcClient.exe.
//   subscribe <item ID>... [-rate ms] [-deadband %] [-keepalive ms] [-count n]
//       one active group with the items and a data-callback sink; one line per item and
//       callback, one per keep-alive, until Ctrl-C (or n callbacks): then the sink is
//       unadvised, the group removed, exit 0. An ID the server refuses prints its error.
//   releaseinside <OnDataChange|OnReadComplete> <item ID>
//       lets go of every reference to the server inside the first such callback and
//       prints how long that took ("Released <ms>").
#pragma once

class COpcConnection;

int RunSubscribe(COpcConnection& connection, int argc, char** argv);
int RunReleaseInside(COpcConnection& connection, int argc, char** argv);
