#include <gtest/gtest.h>

#include <sys/time.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "mediasdk/kernel/Kernel.h"
#include "mediasdk/kernel/MessageQueue.h"
#include "mediasdk/kernel/TimerManager.h"

using namespace mediasdk;

using namespace kernel;

namespace {

std::string narrow(const UTF16String& s) {
    return std::string(UTF8String::fromUTF16(s.data(), uint64_t(s.length())).c_str());
}

struct RecordingHandler : IKernelHandler {
    RecordingHandler(std::vector<char>* calls, char name, uint32_t answer) : calls(calls), name(name), answer(answer) {}
    uint32_t handle(uint32_t) override {
        calls->push_back(name);
        return answer;
    }
    std::vector<char>* calls;
    char name;
    uint32_t answer;
};

}  // namespace

TEST(MediaKernel, StartupAndShutdownCountUsers) {
    kernel::shutdown();  // without a kernel: nothing
    EXPECT_EQ(getKernel(), nullptr);
    startup(0, nullptr, nullptr);
    startup(0, nullptr, nullptr);
    IKernel* k = getKernel();
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->nextId(), 1u);
    EXPECT_EQ(k->nextId(), 2u);
    kernel::shutdown();
    EXPECT_EQ(getKernel(), k);
    kernel::shutdown();
    EXPECT_EQ(getKernel(), nullptr);
    startup(0, nullptr, nullptr);
    EXPECT_EQ(getKernel()->nextId(), 1u);
    EXPECT_FALSE(getKernel()->isFinalising());
    kernel::shutdown();
}

TEST(MediaKernel, ModuleMapArguments) {
    struct Case {
        std::vector<const char*> args;
        std::vector<std::pair<std::string, std::string>> pairs;
    };
    const Case cases[] = {
        {{"prog", "--modulemap", "net:/opt/libnet.so"}, {{"net", "/opt/libnet.so"}}},
        {{"--modulemap", "net::/x"}, {{"net", "/x"}}},
        {{"--modulemap", ":x"}, {}},
        {{"--modulemap", "net:"}, {}},
        {{"--modulemap", "net"}, {}},
        {{"a", "--modulemap"}, {}},
        {{"--modulemapx", "net:/x"}, {}},
        {{"--modulem", "net:/x"}, {}},
        // The value is examined as an argument too.
        {{"--modulemap", "--modulemap", "b:/y"}, {{"b", "/y"}}},
        {{"--modulemap", "a:/1", "--modulemap", "a:/2"}, {{"a", "/1"}, {"a", "/2"}}},
        {{"--modulemap", "caf\xC3\xA9:/\xC3\xA9"}, {{"caf\xC3\xA9", "/\xC3\xA9"}}},
    };
    for (const Case& c : cases) {
        std::vector<char*> argv;
        for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
        startup(int32_t(argv.size()), argv.data(), nullptr);
        const auto& map = static_cast<Kernel*>(getKernel())->moduleMap();
        std::vector<std::pair<std::string, std::string>> got;
        for (uint32_t i = 0; i < map.count(); ++i) got.emplace_back(narrow(map[i]->name), narrow(map[i]->path));
        EXPECT_EQ(got, c.pairs) << c.args.back();
        EXPECT_EQ(getKernel()->argumentCount(), int32_t(argv.size()));
        kernel::shutdown();
    }
}

TEST(MediaKernel, NotifyHandlersWalksFromTheNewestUntilOneAnswersEnough) {
    startup(0, nullptr, nullptr);
    IKernel* k = getKernel();
    std::vector<char> calls;
    RecordingHandler a(&calls, 'A', 9), b(&calls, 'B', 1), c(&calls, 'C', 7);
    k->addHandler(&a);
    k->addHandler(&b);
    k->addHandler(&c);
    k->notifyHandlers(5);
    EXPECT_EQ(calls, (std::vector<char>{'C'}));
    calls.clear();
    c.answer = 2;
    k->notifyHandlers(5);
    EXPECT_EQ(calls, (std::vector<char>{'C', 'B', 'A'}));
    calls.clear();
    k->removeHandler(&b);
    k->removeHandler(&b);
    k->notifyHandlers(5);
    EXPECT_EQ(calls, (std::vector<char>{'C', 'A'}));
    k->removeHandler(&a);  // the rest are freed with the kernel
    kernel::shutdown();
}

TEST(MediaKernel, CalendarAndZones) {
    startup(0, nullptr, nullptr);
    IKernel* k = getKernel();
    struct Case {
        int64_t t;
        CalendarTime want;
    };
    const Case cases[] = {
        {0, {0, 0, 0, 1, 0, 1970}},
        {86399999999999LL, {59, 59, 23, 1, 0, 1970}},
        {1417305600LL * 1000000000LL + 1, {0, 0, 0, 30, 10, 2014}},
    };
    for (const Case& c : cases) {
        CalendarTime got{};
        k->breakDownTime(&c.t, &got);
        EXPECT_EQ(
            std::vector<int>({got.seconds, got.minutes, got.hours, got.day, got.month, got.year}),
            std::vector<int>({c.want.seconds, c.want.minutes, c.want.hours, c.want.day, c.want.month, c.want.year}))
            << c.t;
    }

    const char* saved = std::getenv("TZ");
    const std::string savedTZ = saved ? saved : "";
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    // A time in the other season: the offset applied is this moment's, not that time's.
    const time_t other = local.tm_isdst > 0 ? 1705320000 /* January */ : 1720958400 /* July */;
    tm otherLocal{};
    localtime_r(&other, &otherLocal);
    ASSERT_NE(otherLocal.tm_gmtoff, local.tm_gmtoff);
    const int64_t utc = int64_t(other) * 1000000000;
    int64_t shifted = 0;
    k->toLocalTime(&utc, &shifted);
    EXPECT_EQ(shifted - utc, int64_t(local.tm_gmtoff) * 1000000000);
    int64_t dst = -1;
    const int64_t july = 1720958400LL * 1000000000;
    k->daylightSavingOffset(&july, &dst);
    EXPECT_EQ(dst, 3600000000000LL);
    const int64_t january = 1705320000LL * 1000000000;
    k->daylightSavingOffset(&january, &dst);
    EXPECT_EQ(dst, 0);
    int64_t wall = 0, localNow = 0;
    k->localClockNow(&localNow);
    k->wallClockNow(&wall);
    EXPECT_NEAR(double(localNow - wall), double(local.tm_gmtoff) * 1e9, 5e9);
    if (saved)
        setenv("TZ", savedTZ.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    kernel::shutdown();
}

TEST(MediaKernel, SetWallClockLeavesTheMachineClockAlone) {
    startup(0, nullptr, nullptr);
    IKernel* k = getKernel();
    int64_t before = 0;
    k->wallClockNow(&before);
    const int64_t dayAhead = before + 86400LL * 1000000000;
    k->setWallClock(&dayAhead);
    k->setLocalClock(&dayAhead);
    timeval system{};
    gettimeofday(&system, nullptr);
    EXPECT_LT(int64_t(system.tv_sec), dayAhead / 1000000000 - 3600);
    // The timer manager was told and still serves.
    MessageQueue* queue = k->createMessageQueue();
    const int64_t delay = 0;
    const uint32_t id = k->addTimer(&delay, queue, false);
    Message* m = queue->receive(kWaitForever);
    ASSERT_NE(m, nullptr);
    auto* firing = static_cast<TimerFiring*>(m->data());
    EXPECT_EQ(firing->timerId(), id);
    firing->release();
    queue->reply(m);
    k->destroyMessageQueue(queue);
    kernel::shutdown();
}

TEST(MediaKernel, MemoryLastErrorAndSleep) {
    startup(0, nullptr, nullptr);
    IKernel* k = getKernel();
    EXPECT_EQ(kernel::allocate(0, __FILE__, __LINE__), nullptr);
    kernel::deallocate(nullptr, __FILE__, __LINE__);
    void* p = kernel::allocate(16, __FILE__, __LINE__);
    ASSERT_NE(p, nullptr);
    kernel::deallocate(p, __FILE__, __LINE__);
    EXPECT_EQ(k->reallocate(nullptr, 0), nullptr);
    auto* zeroed = static_cast<uint8_t*>(k->allocateZeroed(4, 4));
    EXPECT_EQ(zeroed[15], 0);
    k->deallocate(zeroed);
    k->setLastError(42);
    EXPECT_EQ(k->getLastError(), 42);
    const int64_t zero = 0;
    k->sleep(&zero);
    const int64_t twoMillis = 2000000;
    int64_t t0 = 0, t1 = 0;
    k->monotonicNow(&t0);
    k->sleep(&twoMillis);
    k->monotonicNow(&t1);
    EXPECT_GE(t1 - t0, twoMillis);
    int64_t resolution = 0;
    k->monotonicResolution(&resolution);
    EXPECT_GT(resolution, 0);
    kernel::shutdown();
}
