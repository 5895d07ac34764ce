#pragma once
// Port helpers for servers on 127.0.0.1.
//
// PickFreeLoopbackPorts(n): n distinct TCP ports that are free on 127.0.0.1 right now (bound
// to port 0 and read back). Another process may still take one before the server binds it,
// so servers retry with new ports when they report "Address already in use".
//
// IsListening(port, pid): true when a socket of process `pid` listens on 127.0.0.1:port or on
// the wildcard address, read from /proc so that the check does not connect to the server
// (a probe connection would show up in its logs). With pid 0 any process counts.

#include <sys/types.h>

#include <cstdint>
#include <vector>

namespace quenth::testpeers {

std::vector<std::uint16_t> PickFreeLoopbackPorts(std::size_t count);
std::uint16_t PickFreeLoopbackPort();

bool IsListening(std::uint16_t port, pid_t pid);

}  // namespace quenth::testpeers
