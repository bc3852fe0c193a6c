#pragma once
// What a test learns of its surroundings: the scratch folder it may write in and the ports of the
// servers that the test fixtures started outside Wine.
#include <string>

namespace qvtest {

// Folder for the test's own files, ending in a separator. Under Wine it is the scratch drive d:\,
// natively the build tree's scratch folder. A per-test subfolder is made by MakeScratchDir.
std::string ScratchRoot();
// A new empty folder under the scratch root, named after the running test; ends in a separator.
std::string MakeScratchDir();

// Port of the loopback HTTP(S) server, or 0 when no server was started for this test.
int LoopbackPort();
// Port of the TCP and WebSocket link peers, or 0.
int LinkPeerPort();
// Control port of the partner peer (scripted partner programs on local links), or 0.
int PartnerPeerPort();

// What the test prefix's recorder of web addresses opened with the shell wrote to d:\shell_opens.txt
// (each argument it got on a line of its own), once it holds the line or after the limit.
std::string WaitForShellOpen(const std::string& line, int limitSeconds = 15);

}  // namespace qvtest
