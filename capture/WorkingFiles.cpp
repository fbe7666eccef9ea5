#include "capture/WorkingFiles.h"

#include "startup/Unit1.h"

// Placeholder until the working files are built.
bool PrepareWorkingFiles() { return true; }
void TfrmMain::FormClose() {}
