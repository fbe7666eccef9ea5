// Reads the interface listing into the connection table and the list.
#pragma once

void ParseNetConfig();
