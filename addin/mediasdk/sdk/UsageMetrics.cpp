#include "mediasdk/sdk/UsageMetrics.h"

#include <string>

#include "mediasdk/kernel/IKernel.h"

namespace mediasdk {

namespace {

kernel::UTF8String text(const char* s) { return kernel::UTF8String::fromCString(s); }

// These defaults name the deployment's analytics collection server and report suite.
constexpr char kTrackingServer[] = "metrics.quenth.invalid";
constexpr char kReportSuiteId[] = "quenthmediasdk";
constexpr char kVersion[] = "2,6,0,1442";
constexpr size_t kPlatformNameSize = 128;
// Below the largest int64; a tiny period from a script setter cannot overflow the count.
constexpr double kMostPeriods = 9.0e18;

}  // namespace

BillingMetricsConfiguration::BillingMetricsConfiguration()
    : trackingServer(text(kTrackingServer)), reportSuiteId(text(kReportSuiteId)) {}

const kernel::UTF8String& sdkVersionText() {
    static const kernel::UTF8String version = text(kVersion);
    return version;
}

const kernel::UTF8String& sdkVersionDescription() {
    // Built once, thread-safely, on the first read.
    static const kernel::UTF8String description = [] {
        char platform[kPlatformNameSize] = {};
        if (kernel::IKernel* k = kernel::getKernel(); k != nullptr) k->osName(platform, sizeof platform);
        platform[kPlatformNameSize - 1] = '\0';
        const std::string s = std::string("Kestrin Player (") + kVersion + ") " + platform;
        return kernel::UTF8String(s.size(), s.data());
    }();
    return description;
}

}  // namespace mediasdk

namespace mediasdk {

UsageReporter::UsageReporter(BillingMetricsConfiguration* config) : m_config(config) { m_config->addRef(); }

UsageReporter::~UsageReporter() { m_config->release(); }

void UsageReporter::tick(double nowMs, bool playing, bool live) {
    if (m_stopped.load()) return;
    m_ticks.fetch_add(1);
    if (!playing || !m_config->isEnabled) {
        m_lastPlayingTick = -1.0;
        return;
    }
    if (m_lastPlayingTick >= 0.0 && nowMs > m_lastPlayingTick) {
        const double played = m_playedMs.load() + (nowMs - m_lastPlayingTick);
        m_playedMs.store(played);
        const double minutes = live ? m_config->liveBillableDurationMinutes : m_config->stdVODBillableDurationMinutes;
        // A period of no length (or none at all) bills nothing rather than dividing by it.
        if (minutes > 0.0) {
            const double periods = played / (minutes * 60000.0);
            m_periods.store(periods < kMostPeriods ? int64_t(periods) : int64_t(kMostPeriods));
        }
    }
    m_lastPlayingTick = nowMs;
}

void UsageReporter::stop() { m_stopped.store(true); }

}  // namespace mediasdk
