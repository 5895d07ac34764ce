#include "testpeers/loopbackports.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

namespace quenth::testpeers {
namespace {

// Inodes of the sockets that process `pid` holds open.
std::set<unsigned long> SocketInodesOf(pid_t pid) {
  std::set<unsigned long> inodes;
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return inodes;
  while (const dirent* entry = ::readdir(dir)) {
    char target[64] = {};
    const std::string link = folder + "/" + entry->d_name;
    const ssize_t length = ::readlink(link.c_str(), target, sizeof(target) - 1);
    if (length <= 0) continue;
    unsigned long inode = 0;
    if (std::sscanf(target, "socket:[%lu]", &inode) == 1) inodes.insert(inode);
  }
  ::closedir(dir);
  return inodes;
}

}  // namespace

std::vector<std::uint16_t> PickFreeLoopbackPorts(std::size_t count) {
  // All sockets stay bound until every port is read, so the ports differ.
  std::vector<int> sockets;
  std::vector<std::uint16_t> ports;
  auto closeAll = [&sockets] {
    for (int fd : sockets) ::close(fd);
  };
  for (std::size_t i = 0; i < count; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      closeAll();
      throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    }
    sockets.push_back(fd);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      const std::string error = std::strerror(errno);
      closeAll();
      throw std::runtime_error("cannot pick a free loopback port: " + error);
    }
    ports.push_back(ntohs(address.sin_port));
  }
  closeAll();
  return ports;
}

std::uint16_t PickFreeLoopbackPort() { return PickFreeLoopbackPorts(1).front(); }

bool IsListening(std::uint16_t port, pid_t pid) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // column headings
  std::set<unsigned long> owned;
  bool ownedRead = false;
  while (std::getline(table, line)) {
    // "  0: 0100007F:1F90 00000000:0000 0A ... uid timeout inode ..."
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
    unsigned long inode = 0;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> inode)) {
      continue;
    }
    if (state != "0A") continue;  // TCP_LISTEN
    const auto colon = local.find(':');
    if (colon == std::string::npos) continue;
    const std::string address = local.substr(0, colon);
    const unsigned long localPort = std::stoul(local.substr(colon + 1), nullptr, 16);
    if (localPort != port || (address != "0100007F" && address != "00000000")) continue;
    if (pid == 0) return true;
    if (!ownedRead) {
      owned = SocketInodesOf(pid);
      ownedRead = true;
    }
    if (owned.count(inode) != 0) return true;
  }
  return false;
}

}  // namespace quenth::testpeers
