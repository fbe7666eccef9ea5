#include "capture/NetConfigParser.h"

#include "startup/Unit1.h"

// Placeholder until the parser is built.
void ParseNetConfig() {}
void TfrmMain::lstNetConnClick() {}
void TfrmMain::lstNetConnSelectItem(int, bool) {}
void TfrmMain::lstNetConnData(int) {}
