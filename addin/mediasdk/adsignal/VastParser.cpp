#include "mediasdk/adsignal/VastParser.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "mediasdk/adsignal/SSAIPingJob.h"
#include "mediasdk/kernel/IKernel.h"
#include "mediasdk/kernel/StringBuilder.h"

using kernel::UTF8String;

namespace {

UTF8String text(const char* s) { return UTF8String::fromCString(s); }

UTF8String decimal(int64_t value) {
    kernel::StringBuilder b;
    b.appendInt64(value);
    UTF8String out;
    b.toString(&out);
    return out;
}

int64_t wallClockMs() {
    int64_t now = 0;
    if (kernel::IKernel* k = kernel::getKernel()) k->wallClockNow(&now);
    return now / 1000000;
}

// A fresh number per beacon in the C library's rand() range. The process-wide srand/rand pair is
// left alone: re-seeding it from a library would change other users' sequences, and two beacons
// in one clock tick would repeat a value.
int64_t cacheBuster() {
    thread_local std::mt19937 generator{std::random_device{}()};
    return std::uniform_int_distribution<int64_t>(0, RAND_MAX)(generator);
}

const std::string kHashLine = "  " + std::string(54, '#') + " ";

}  // namespace

UTF8String replaceFirst(const UTF8String& source, const UTF8String& macro, const UTF8String& value) {
    const uint64_t at = source.indexOf(macro, 0);
    if (at == uint64_t(-1) || int64_t(at) >= source.length()) return source;
    kernel::StringBuilder b;
    b.appendBytes(source.data(), at);
    b.appendBytes(value.data(), uint64_t(value.length()));
    const uint64_t after = at + uint64_t(macro.length());
    b.appendBytes(source.data() + after, uint64_t(source.length()) - after);
    UTF8String out;
    b.toString(&out);
    return out;
}

UTF8String formatContentPlayhead(double ms) {
    // A playhead no 64-bit count holds reads as 0.
    const int64_t t = std::isfinite(ms) && std::fabs(ms) < 9.2e18 ? int64_t(ms) : 0;
    const int32_t s = int32_t(t / 1000);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d:%03d", (s / 3600) % 24, (s / 60) % 60, s % 60,
                  int32_t(t % 1000));
    return text(buffer);
}

VastParser::VastParser() { m_worker.start(); }

UTF8String VastParser::expandMacros(const UTF8String& url) const {
    UTF8String u = replaceFirst(url, text("[timestamp]"), decimal(wallClockMs()));
    u = replaceFirst(u, text("[ERRORCODE]"), text(""));
    u = replaceFirst(u, text("[CONTENTPLAYHEAD]"), formatContentPlayhead(m_contentPlayheadMs));
    u = replaceFirst(u, text("[CACHEBUSTING]"), decimal(cacheBuster()));
    return replaceFirst(u, text("[ASSETURI]"), text(""));
}

void VastParser::PingURL(const UTF8String& url) {
    const UTF8String u = expandMacros(url);
    std::printf("\n%s\nVastParser::PingURL url = %s\n%s\n\n", kHashLine.c_str(), u.c_str(), kHashLine.c_str());
    std::fflush(stdout);
    m_worker.enqueue(new SSAIPingJob(u));
}
