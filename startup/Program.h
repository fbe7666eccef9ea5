#pragma once

// The program: creates the three windows in order and runs the event loop.
// Returns the process's exit code, 0 on every path.
int NelvoraMain();
