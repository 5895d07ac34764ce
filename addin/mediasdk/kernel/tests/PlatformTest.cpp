#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>

#include "mediasdk/kernel/CLibrary.h"
#include "mediasdk/kernel/Kernel.h"
#include "mediasdk/kernel/Platform.h"
#include "mediasdk/kernel/StackTrace.h"

using namespace mediasdk;

using namespace kernel;

namespace {

class KernelPlatform : public ::testing::Test {
protected:
    void SetUp() override { startup(0, nullptr, nullptr); }
    void TearDown() override { kernel::shutdown(); }
    IKernel* k() { return getKernel(); }
};

std::string narrow(const UTF16String& s) {
    return std::string(UTF8String::fromUTF16(s.data(), uint64_t(s.length())).c_str());
}

std::string run(const char* command) {
    std::string out;
    FILE* p = popen(command, "r");
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
    return out;
}

int compareInts(const void* a, const void* b) {
    const int x = *static_cast<const int*>(a);
    const int y = *static_cast<const int*>(b);
    return (x > y) - (x < y);
}

}  // namespace

TEST_F(KernelPlatform, BoundedCopiesAndFormatting) {
    char four[4];
    EXPECT_EQ(k()->copyString(four, 4, "abcdef"), nullptr);
    EXPECT_STREQ(four, "abc");
    char seven[7];
    EXPECT_EQ(k()->copyString(seven, 7, "abcdef"), seven);
    EXPECT_EQ(k()->copyString(nullptr, 4, "x"), nullptr);
    EXPECT_EQ(k()->copyString(seven, 7, nullptr), nullptr);
    EXPECT_STREQ(seven, "");
    std::strcpy(four, "ab");
    EXPECT_EQ(k()->appendString(four, 4, "cd"), nullptr);
    EXPECT_STREQ(four, "abc");
    std::memcpy(four, "abcd", 4);  // no terminator within the size
    EXPECT_EQ(k()->appendString(four, 4, "x"), nullptr);
    EXPECT_STREQ(four, "");
    EXPECT_EQ(k()->copyStringN(nullptr, 0, "x", 0), nullptr);
    EXPECT_EQ(k()->copyStringN(seven, 7, "abcdef", 2), seven);
    EXPECT_STREQ(seven, "ab");
    EXPECT_EQ(k()->copyStringN(four, 4, "abcdef", 5), nullptr);
    EXPECT_STREQ(four, "abc");

    EXPECT_EQ(k()->format(four, 4, "%d", 12345), kTruncated);
    EXPECT_STREQ(four, "123");
    char six[6];
    EXPECT_EQ(k()->format(six, 6, "%d", 12345), 5);
    EXPECT_EQ(k()->format(nullptr, 6, "%d", 1), kInvalidArguments);
    char ten[10];
    EXPECT_EQ(k()->formatN(ten, 10, 3, "%s", "abcdef"), 6);
    EXPECT_STREQ(ten, "abc");
    EXPECT_EQ(k()->formatN(four, 4, 9, "%s", "abcdef"), kTruncated);
    EXPECT_STREQ(four, "abc");
    EXPECT_EQ(k()->formatN(ten, 10, 0, "%s", "abcdef"), 0);
    EXPECT_STREQ(ten, "");
    EXPECT_EQ(k()->formatN(nullptr, 0, 0, "%s", "x"), 0);

    const char text[] = "abcabc";
    EXPECT_EQ(k()->findChar(text, 100, 0), text + 6);
    EXPECT_EQ(k()->findChar(text, 2, 'c'), nullptr);
    EXPECT_EQ(k()->findChar(text, 3, 'c'), text + 2);
    EXPECT_EQ(k()->findChar(text, 100, 'z'), nullptr);
    EXPECT_EQ(k()->findLastChar(text, 'a'), text + 3);
    EXPECT_EQ(k()->lengthN(nullptr, 5), 0u);
    EXPECT_EQ(k()->lengthN(text, 4), 4u);
    const uint16_t units[] = {'a', 'b', 0};
    EXPECT_EQ(k()->length16(units, 9), 2u);
    EXPECT_EQ(k()->compareNoCaseN("HeLLo", "hello!", 5), 0);
    EXPECT_NE(k()->compareNoCaseN("HeLLo", "hello!", 6), 0);
}

// Generated inputs: the layer answers as the C library does whenever the text fits.
TEST_F(KernelPlatform, AgreesWithTheCLibraryOnGeneratedInputs) {
    std::mt19937_64 random(3);
    const char* alphabet = " \t+-0123456789abcdefxXe.INFnan";
    for (int round = 0; round < 5000; ++round) {
        std::string s;
        const size_t n = random() % 12;
        for (size_t i = 0; i < n; ++i) s += alphabet[random() % std::strlen(alphabet)];
        const int base = int(random() % 3) == 0 ? 0 : (int(random() % 2) ? 10 : 16);
        char* oursEnd = nullptr;
        char* peerEnd = nullptr;
        EXPECT_EQ(k()->parseLong(s.c_str(), &oursEnd, base), std::strtol(s.c_str(), &peerEnd, base)) << s;
        EXPECT_EQ(oursEnd, peerEnd);
        EXPECT_EQ(k()->parseULong(s.c_str(), &oursEnd, base), std::strtoul(s.c_str(), &peerEnd, base)) << s;
        EXPECT_EQ(k()->parseInt64(s.c_str(), &oursEnd, base), std::strtoll(s.c_str(), &peerEnd, base)) << s;
        const double ours = k()->parseDouble(s.c_str(), &oursEnd);
        const double peer = std::strtod(s.c_str(), &peerEnd);
        EXPECT_TRUE(ours == peer || (ours != ours && peer != peer)) << s;
        EXPECT_EQ(oursEnd, peerEnd);

        const long long value = (long long)(random());
        const size_t size = 1 + random() % 24;
        char ours8[32];
        char peer8[32];
        const int32_t got = k()->format(ours8, size, "%lld|%s", value, s.c_str());
        const int want = std::snprintf(peer8, size, "%lld|%s", value, s.c_str());
        EXPECT_STREQ(ours8, peer8);
        EXPECT_EQ(got, size_t(want) < size ? want : kTruncated);
    }
    std::vector<int> values(997);
    for (int& v : values) v = int(random() % 500);
    std::vector<int> peer = values;
    k()->sort(values.data(), values.size(), sizeof(int), &compareInts);
    std::qsort(peer.data(), peer.size(), sizeof(int), &compareInts);
    EXPECT_EQ(values, peer);
    for (int key = -1; key < 502; ++key) {
        const void* ours = k()->binarySearch(&key, values.data(), values.size(), sizeof(int), &compareInts);
        const void* want = std::bsearch(&key, values.data(), values.size(), sizeof(int), &compareInts);
        EXPECT_EQ(ours == nullptr, want == nullptr);
        if (ours) EXPECT_EQ(*static_cast<const int*>(ours), key);
    }
}

TEST_F(KernelPlatform, LanguageFromLANG) {
    const std::pair<const char*, const char*> cases[] = {
        {"en_US.UTF-8", "en-US"},   {"pt_BR", "pt-BR"}, {"en_USA", "en-USA"}, {"de_DEUTSCH", "de"}, {"es", "es"},
        {"en_US_POSIX", "en"},      {"C", "en"},        {"POSIX", "en"},      {"", "en"},           {nullptr, "en"},
        {"fil_PH.UTF-8", "fil-PH"},
    };
    for (const auto& [lang, want] : cases) EXPECT_EQ(narrow(languageFromLocale(lang)), want) << (lang ? lang : "unset");
    const char* saved = std::getenv("LANG");
    const std::string keep = saved ? saved : "";
    setenv("LANG", "pt_BR", 1);
    UTF16String language;
    k()->userLanguage(&language);
    EXPECT_EQ(narrow(language), "pt-BR");
    if (saved)
        setenv("LANG", keep.c_str(), 1);
    else
        unsetenv("LANG");
}

TEST_F(KernelPlatform, ProcessorsAgreeWithLscpu) {
    EXPECT_EQ(processorCountFrom(8, true, 2), 4);
    EXPECT_EQ(processorCountFrom(4, true, 2), 4);
    EXPECT_EQ(processorCountFrom(8, false, 2), 8);
    EXPECT_EQ(processorCountFrom(8, true, 0), 8);
    EXPECT_EQ(processorCountFrom(0, false, 1), 1);

    std::istringstream lines(run("lscpu -p=CPU,CORE,SOCKET"));
    std::string line;
    int logical = 0;
    std::set<std::string> cores;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') continue;
        ++logical;
        cores.insert(line.substr(line.find(',') + 1));
    }
    ASSERT_GT(logical, 0);
    EXPECT_EQ(physicalCoreCount(), int(cores.size()));
    const std::string cpuinfo = run("grep -m1 -o GenuineIntel /proc/cpuinfo; grep -m1 -ow ht /proc/cpuinfo");
    const bool intelHT = cpuinfo.find("GenuineIntel") != std::string::npos && cpuinfo.find("ht") != std::string::npos;
    const int expected = (logical >= 5 && intelHT) ? logical / (logical / int(cores.size())) : logical;
    EXPECT_EQ(k()->processorCount(), expected);
    EXPECT_NE(k()->cpuFeatures() & kFeatureSSE2, 0u);  // every x86-64 has it
}

TEST_F(KernelPlatform, MemoryAndProcessFigures) {
    std::map<std::string, uint64_t> table;
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    uint64_t value;
    std::string unit;
    while (meminfo >> key >> value) {
        table[key] = value * 1024;
        std::getline(meminfo, unit);
    }
    uint64_t total, free, swapTotal, swapFree;
    k()->memoryInfo(&total, &free, &swapTotal, &swapFree);
    EXPECT_EQ(total, table["MemTotal:"]);
    EXPECT_EQ(swapTotal, table["SwapTotal:"]);
    EXPECT_GT(free, 0u);
    EXPECT_LE(free, total);
    uint64_t resident, peak;
    ASSERT_TRUE(k()->memoryUsage(&resident, &peak));
    EXPECT_GT(resident, 0u);
    EXPECT_GE(peak, resident / 2);
    UTF16String folder;
    ASSERT_TRUE(k()->executableFolder(&folder));
    char self[1024];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    self[n] = 0;
    EXPECT_EQ(narrow(folder), std::string(self).substr(0, std::string(self).rfind('/')));
    char name[16];
    k()->osName(name, sizeof name);
    EXPECT_STREQ(name, "Mac OS X");
    EXPECT_GE(k()->cpuUsage(), 0.0);
    uint8_t random[64] = {};
    uint8_t zero[64] = {};
    EXPECT_TRUE(k()->randomBytes(random, sizeof random));
    EXPECT_NE(std::memcmp(random, zero, sizeof random), 0);
    EXPECT_EQ(k()->processId(), int32_t(getpid()));
    EXPECT_NE(k()->codeSet(), nullptr);
}

TEST_F(KernelPlatform, ReadConsoleLineFromAPipe) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const int savedIn = dup(STDIN_FILENO);
    dup2(fds[0], STDIN_FILENO);
    char buffer[8];
    const int64_t zero = 0;
    EXPECT_FALSE(k()->readConsoleLine(buffer, sizeof buffer, &zero));
    EXPECT_FALSE(k()->readConsoleLine(buffer, 1, &zero));
    ASSERT_EQ(write(fds[1], "hello world\n", 12), 12);
    EXPECT_TRUE(k()->readConsoleLine(buffer, sizeof buffer, &zero));
    EXPECT_STREQ(buffer, "hello w");
    close(fds[1]);
    const int64_t forever = kWaitForever;
    EXPECT_TRUE(k()->readConsoleLine(buffer, sizeof buffer, &forever));
    EXPECT_STREQ(buffer, "orld\n");
    EXPECT_FALSE(k()->readConsoleLine(buffer, sizeof buffer, &forever));  // end of input
    dup2(savedIn, STDIN_FILENO);
    close(savedIn);
    close(fds[0]);
}

TEST_F(KernelPlatform, StackTraces) {
    StackTrace* trace = k()->captureStackTrace(64, 0);
    EXPECT_GT(trace->frameCount(), 0u);
    EXPECT_LE(trace->frameCount(), kMaxStackFrames - 3);
    EXPECT_NE(trace->frameAddress(0), nullptr);
    EXPECT_EQ(trace->frameAddress(trace->frameCount()), nullptr);
    EXPECT_STREQ(trace->frameText(trace->frameCount()), "");
    const std::string text = trace->frameText(0);
    EXPECT_NE(text.find("[0x"), std::string::npos) << text;
    EXPECT_LT(text.size(), size_t(kFrameTextBytes));
    k()->releaseStackTrace(trace);
}
