// Test-facing side of the headless TCP streams.
//
// The headless backend connects only to loopback addresses given as numbers
// (127.x.x.x, ::1) or as "localhost", and never resolves a name, so nothing a
// test runs can reach another machine. Connections to a loopback address on
// kGuardedPort (the mail port of test builds) are refused unless a test
// redirected that port to a server of its own, so a mail sent by code under
// test ends in a refusal unless the test provides the server.
#pragma once

#include <functional>
#include <string>

namespace headless {

inline constexpr int kGuardedPort = 225;

// From now on a loopback connection to fromPort goes to toPort instead.
void RedirectPort(int fromPort, int toPort);
// A stand-in for the name service: from now on a host that is not a number
// is looked up by `lookup` (a loopback address as a number, or "" when the
// name is unknown), on a thread of its own as the Windows backend looks names
// up; Connect waits for it within its time limit. The lookup may take as long
// as it likes: a late answer is dropped. Without one, names are refused.
using NameLookup = std::function<std::string(const std::string& name)>;
void SetNameLookup(NameLookup lookup);
// Forgets every redirection and the name lookup (headless::Reset calls it too).
void ResetNet();

}  // namespace headless
