#include "startup/Unit1.h"

// Placeholder until the switch-over is built.
void TfrmMain::btnStartClick() {}
void TfrmMain::tmrMainTimer() {}
void TfrmMain::icmpclReply(const icmp::Reply&) {}
