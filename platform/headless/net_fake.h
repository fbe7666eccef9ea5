// Test-facing side of the headless TCP streams.
//
// The headless backend connects only to loopback addresses given as numbers
// (127.x.x.x, ::1) or as "localhost", and never resolves a name, so nothing a
// test runs can reach another machine. Connections to a loopback address on
// kGuardedPort (the mail port of test builds) are refused unless a test
// redirected that port to a server of its own, so a mail sent by code under
// test ends in a refusal unless the test provides the server.
#pragma once

namespace headless {

inline constexpr int kGuardedPort = 225;

// From now on a loopback connection to fromPort goes to toPort instead.
void RedirectPort(int fromPort, int toPort);
// Forgets every redirection (headless::Reset calls it too).
void ResetNet();

}  // namespace headless
