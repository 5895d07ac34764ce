#pragma once
// The addresses a client tells its server (the "setPeerInfo" command) so that the server can
// introduce peers to it: its interfaces' addresses with its sockets' ports, then its relayed
// address. Loopback and link-local addresses are of no use to a peer and left out.

#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <vector>

// Texts "a.b.c.d:port" and "[v6]:port", interfaces of each family in the order given (IPv4
// first), then `relayed` when not empty; a family whose port is 0 has no socket and is left out.
std::vector<std::string> peerAddressTexts(const std::vector<sockaddr_storage>& interfaces, uint16_t ipv4Port,
                                          uint16_t ipv6Port, const std::string& relayed);

// The addresses of the host's network interfaces, as the system lists them.
std::vector<sockaddr_storage> interfaceAddresses();
