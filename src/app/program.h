// The start routine of kivo-live, callable from other entry points so that
// tests can run the real start-up path against a server of their own.
#pragma once

#include "scan/room_scan.h"

namespace kivo {

// Runs the program: opens the room list window scanning scanOptions'
// address, runs the event loop until the last window closes, and tears
// everything down. Answers the process exit status.
int runProgram(int argc, char** argv, const ScanOptions& scanOptions = {});

}  // namespace kivo
