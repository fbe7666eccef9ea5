#include "startup/EnvironmentProbe.h"

// Placeholder until the probes are built.
void ProbeTrayClient() {}
bool ProbeOs() { return true; }
void ProbeOsName() {}
void ProbeVersion() {}
