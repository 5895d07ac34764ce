#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "core/rtmfp_interface/RtmfpConnection.h"
#include "core/rtmfp_interface/tests/RunningConnection.h"

namespace {
const char* kInsideNamespace = "QUENTH_TEST_IN_MULTICAST_NETNS";

int ip(const std::string& arguments) { return std::system(("ip " + arguments + " >/dev/null 2>&1").c_str()); }

// Runs this test again inside a private network namespace whose loopback carries multicast, so
// that nothing reaches the machine's own network. False (with the reason) where that cannot be.
bool runInsideNamespace(const char* test, std::string* reason) {
    if (std::system("unshare -rn true >/dev/null 2>&1") != 0) {
        *reason = "no user and network namespaces here (unshare -rn fails)";
        return false;
    }
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        *reason = "the test cannot find its own program";
        return false;
    }
    self[n] = 0;
    const std::string command = std::string(kInsideNamespace) + "=1 unshare -rn '" + self + "' --gtest_filter=" + test;
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    return true;
}

int32_t socketsOf(RtmfpConnection& connection) {
    size_t count = 0;
    connection.callOnNetworkThread([&] { count = connection.multicastSocketCount(); });
    return static_cast<int32_t>(count);
}

const RtmfpEvent* neighborFor(const Events& events, void* target) {
    for (const RtmfpEvent& record : events.records) {
        if (record.target == target && record.type == RtmfpEvent::kNeighbor) return &record;
    }
    return nullptr;
}
}  // namespace

// Two players on one host whose groupspec names the multicast group 224.0.0.254:30000 with member
// updates: no server and no hint introduces them, their announcements do.
TEST(MulticastSocketsTest, TwoConnectionsOnOneMulticastGroupBecomeNeighboursByTheirAnnouncements) {
    if (std::getenv(kInsideNamespace) == nullptr) {
        std::string reason;
        if (!runInsideNamespace("MulticastSocketsTest.*", &reason)) GTEST_SKIP() << reason;
        return;
    }
    if (ip("link set lo up") != 0 || ip("link set lo multicast on") != 0 || ip("route add 224.0.0.0/4 dev lo") != 0) {
        GTEST_SKIP() << "the namespace's loopback cannot be given multicast";
    }
    Running a("", 0, "rtmfp:");
    Running b("", 0, "rtmfp:");
    ASSERT_TRUE(a.ok && b.ok);
    const std::string groupspec = "G:0101011b020e6100070ae00000fe7530";
    int ownerA = 0, ownerB = 0;  // stand for script group objects
    GroupHandle* handleA = a.connection.joinGroup(groupspec, &ownerA);
    GroupHandle* handleB = b.connection.joinGroup(groupspec, &ownerB);
    ASSERT_TRUE(handleA != nullptr && handleB != nullptr);
    EXPECT_EQ(socketsOf(a.connection), 1);
    EXPECT_EQ(socketsOf(b.connection), 1);

    ASSERT_TRUE(a.events.waitFor([&] { return neighborFor(a.events, &ownerA) != nullptr; }));
    ASSERT_TRUE(b.events.waitFor([&] { return neighborFor(b.events, &ownerB) != nullptr; }));
    EXPECT_EQ(a.events.read([&] { return neighborFor(a.events, &ownerA)->peerId; }), b.connection.nearId());
    EXPECT_EQ(b.events.read([&] { return neighborFor(b.events, &ownerB)->peerId; }), a.connection.nearId());

    // A groupspec of another group on the same multicast group opens a socket of its own.
    int ownerC = 0;
    GroupHandle* handleC = a.connection.joinGroup("G:0101011b020e6200070ae00000fe7530", &ownerC);
    ASSERT_NE(handleC, nullptr);
    EXPECT_EQ(socketsOf(a.connection), 2);
    a.connection.closeGroup(handleC);
    a.connection.closeGroup(handleA);
    EXPECT_EQ(socketsOf(a.connection), 0);
    b.connection.closeGroup(handleB);
}
