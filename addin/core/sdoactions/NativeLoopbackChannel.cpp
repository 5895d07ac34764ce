#include "core/sdoactions/NativeLoopbackChannel.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/CorePlayer/CorePlayer.h"
#include "core/Security/SecurityContext.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/ActionPlayer.h"

namespace {

enum LoopbackMethod : int64_t {
    kClose = 1,
    kOpen = 5,
    kRequest = 19,
};

// A connected blocking socket to the loopback host on the port, or -1.
int ConnectLoopback(int32_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo("localhost", std::to_string(port).c_str(), &hints, &found) != 0) return -1;
    int fd = -1;
    for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        if (connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    if (fd >= 0) {
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    return fd;
}

bool MayUseChannel(ActionInterpreter* in) {
    const SecurityContext* context = in->RunningContext();
    return context != nullptr &&
           (context->IsSystemDomain() || context->GetSandboxType() == SecurityContext::kLocalTrusted);
}

LoopbackChannelTable* TableOf(ActionInterpreter* in) {
    auto* player = dynamic_cast<ActionPlayer*>(in->Player());
    return player != nullptr ? &player->LoopbackChannels() : nullptr;
}

}  // namespace

LoopbackChannelTable::~LoopbackChannelTable() {
    for (const auto& [port, fd] : m_channels) close(fd);
}

bool LoopbackChannelTable::Open(int32_t port) {
    if (m_channels.count(port) != 0 || port < kFirstPort || port > kLastPort) return false;
    const int fd = ConnectLoopback(port);
    if (fd < 0) return false;
    m_channels[port] = fd;
    return true;
}

std::string LoopbackChannelTable::Request(int32_t port, const std::string& text) {
    auto found = m_channels.find(port);
    if (found == m_channels.end()) return "";
    const int fd = found->second;
    std::string reply;
    // The text and its NUL in one send; a short send fails the request.
    const std::string framed = text.substr(0, text.find('\0')) + '\0';
    bool ok = send(fd, framed.data(), framed.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(framed.size());
    if (ok) ok = ReadReply(fd, std::chrono::steady_clock::now() + m_timeout, &reply);
    if (!ok) Close(port);
    return reply;
}

bool LoopbackChannelTable::ReadReply(int fd, std::chrono::steady_clock::time_point deadline, std::string* reply) {
    // Bytes are looked at before they are taken, so nothing after the reply's NUL is consumed.
    char buffer[16384];
    bool ok = true;
    bool ended = false;
    while (ok && !ended) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        const int ready = left.count() > 0 ? poll(&p, 1, static_cast<int>(left.count())) : 0;
        if (ready < 0 && errno == EINTR) continue;
        const ssize_t seen = ready > 0 ? recv(fd, buffer, sizeof buffer, MSG_PEEK) : -1;
        if (seen <= 0) {
            ok = false;
            break;
        }
        const void* nul = std::memchr(buffer, 0, static_cast<size_t>(seen));
        const size_t take = nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - buffer) + 1
                                           : static_cast<size_t>(seen);
        if (recv(fd, buffer, take, 0) != static_cast<ssize_t>(take)) {
            ok = false;
            break;
        }
        ended = nul != nullptr;
        const size_t text = ended ? take - 1 : take;
        const size_t room = kMaxReplyBytes - reply->size();
        reply->append(buffer, std::min(text, room));
        if (text > room) ok = false;
    }
    return ok;
}

bool LoopbackChannelTable::Close(int32_t port) {
    auto found = m_channels.find(port);
    if (found == m_channels.end()) return false;
    close(found->second);
    m_channels.erase(found);
    return true;
}

void LoopbackDispatchProc(ActionInterpreter* in, NativeCallInfo* call) {
    if (call->argc < 1) return;
    const int32_t port = in->ToInt32(call->args[0]);
    std::string text;
    const bool hasText = call->methodId == kRequest && call->argc >= 2;
    if (hasText) text = in->ToString(call->args[1]);
    LoopbackChannelTable* table = TableOf(in);
    const bool allowed = table != nullptr && MayUseChannel(in);
    switch (call->methodId) {
    case kOpen: call->result = ScriptAtom::FromBoolean(allowed && table->Open(port)); break;
    case kRequest:
        if (call->argc < 2) break;
        call->result = in->NewString(allowed ? table->Request(port, text) : "");
        break;
    case kClose: call->result = ScriptAtom::FromBoolean(allowed && table->Close(port)); break;
    default: break;
    }
}
