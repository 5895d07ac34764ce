#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>

#include "mediasdk/net/NetworkChangeMonitor.h"

using namespace mediasdk;

namespace {

struct Answers {
    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0;
    bool last = false;

    static void record(void* context, bool usable) {
        auto* self = static_cast<Answers*>(context);
        std::lock_guard<std::mutex> lock(self->mutex);
        ++self->calls;
        self->last = usable;
        self->changed.notify_all();
    }
    // Waits for a call after `after` that answers `expected`; the limit only bounds a failure.
    bool waitFor(int after, bool expected) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30), [&] { return calls > after && last == expected; });
    }
    int count() {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
};

int ip(const std::string& arguments) { return std::system(("ip " + arguments + " >/dev/null 2>&1").c_str()); }

const char* kInsideNamespace = "QUENTH_TEST_IN_NETNS";

}  // namespace

// Runs inside a private network namespace of its own (the outer test starts it there), so the
// addresses it adds touch nothing of the machine.
TEST(NetworkChangeMonitor, AnswersAfterEveryAddressChange) {
    if (std::getenv(kInsideNamespace) == nullptr) {
        if (std::system("unshare -rn true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no user namespaces here";
        char self[4096];
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        ASSERT_GT(n, 0);
        self[n] = 0;
        const std::string command = std::string(kInsideNamespace) + "=1 unshare -rn '" + self +
                                    "' --gtest_filter=NetworkChangeMonitor.AnswersAfterEveryAddressChange";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        return;
    }
    ASSERT_EQ(ip("link set lo up"), 0);
    EXPECT_EQ(countUsableIPv4Addresses(), 0);  // loopback addresses do not count
    Answers answers;
    NetworkChangeMonitor monitor;
    ASSERT_TRUE(monitor.isWatching());
    ASSERT_TRUE(monitor.setCallback(&Answers::record, &answers));

    int before = answers.count();
    ASSERT_EQ(ip("addr add 10.64.64.64/32 dev lo"), 0);
    EXPECT_TRUE(answers.waitFor(before, false));  // the placeholder alone is no address
    before = answers.count();
    ASSERT_EQ(ip("addr add 192.0.2.5/24 dev lo"), 0);
    EXPECT_TRUE(answers.waitFor(before, true));
    EXPECT_EQ(countUsableIPv4Addresses(), 1);
    before = answers.count();
    ASSERT_EQ(ip("-6 addr add 2001:db8::5/64 dev lo"), 0);  // an IPv6 change probes IPv4 too
    EXPECT_TRUE(answers.waitFor(before, true));
    before = answers.count();
    ASSERT_EQ(ip("addr del 192.0.2.5/24 dev lo"), 0);
    EXPECT_TRUE(answers.waitFor(before, false));

    // Without a callback changes are observed and ignored.
    monitor.setCallback(nullptr, nullptr);
    before = answers.count();
    ASSERT_EQ(ip("addr add 192.0.2.6/24 dev lo"), 0);
    NetworkChangeMonitor second;  // a second monitor sees the change: the first had its chance too
    Answers marker;
    second.setCallback(&Answers::record, &marker);
    ASSERT_EQ(ip("addr add 192.0.2.7/24 dev lo"), 0);
    EXPECT_TRUE(marker.waitFor(0, true));
    EXPECT_EQ(answers.count(), before);
}
