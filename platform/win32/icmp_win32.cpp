#include "platform/icmp.h"

// Placeholder until the echo client is built.
void icmp::EchoClient::Ping() {}
