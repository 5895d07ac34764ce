// Feeds arbitrary bytes, as a local program's answer, to the loopback channel's reply reader over
// a socket pair: the reply is what came before the first NUL, never more than the bound, and
// nothing after that NUL is taken from the socket.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/sdoactions/NativeLoopbackChannel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Small enough to sit in the socket's buffer at once.
    if (size > 32768) return 0;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return 0;
    if (size > 0 && write(pair[1], data, size) != static_cast<ssize_t>(size)) std::abort();
    shutdown(pair[1], SHUT_WR);
    std::string reply;
    const bool ended =
        LoopbackChannelTable::ReadReply(pair[0], std::chrono::steady_clock::now() + std::chrono::seconds(5), &reply);
    const void* nul = size > 0 ? std::memchr(data, 0, size) : nullptr;
    const size_t before = nul != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - data) : size;
    if (ended != (nul != nullptr) || reply.size() != before || std::memcmp(reply.data(), data, before) != 0)
        std::abort();
    std::string rest(size, '\0');
    const ssize_t left = read(pair[0], rest.data(), rest.size());
    const size_t expected = nul != nullptr ? size - before - 1 : 0;
    if (static_cast<size_t>(left < 0 ? 0 : left) != expected) std::abort();
    close(pair[0]);
    close(pair[1]);
    return 0;
}
