#include "mediasdk/engine/bitrate/BitrateSwitcher.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>

#include "mediasdk/engine/MediaEngine.h"

namespace mediasdk {

namespace {
constexpr int32_t kDefaultSegmentMs = 5000;
constexpr int32_t kDefaultMaxBufferMs = 30000;
constexpr double kLowBufferShare = 0.2;
constexpr int32_t kRatingFalling = 20, kRatingFast = 1, kRatingSlow = 5, kRatingStill = 15;
}  // namespace

BitrateSwitcher::BitrateSwitcher(MediaEngine* engine, MeterClock clock)
    : m_meter(clock), m_settings(engine != nullptr ? engine->settings() : nullptr) {}

bool BitrateSwitcher::trickPlay() const { return absRate() >= kTrickRate; }
float BitrateSwitcher::absRate() const { return std::fabs(m_rate); }

double BitrateSwitcher::policyFactor() const {
    switch (m_parameters.policy) {
    case AbrParameters::kModerate: return 1.2;
    case AbrParameters::kConservative: return 1.5;
    default: return 1.0;
    }
}

int32_t BitrateSwitcher::maxBufferMs() const {
    return m_settings != nullptr ? m_settings->maxBufferMs : kDefaultMaxBufferMs;
}

StreamProfile* BitrateSwitcher::currentProfile() const {
    StreamProfile** list = m_onTrickList ? m_trickProfiles : m_profiles;
    const int32_t n = m_onTrickList ? m_trickCount : m_profileCount;
    return list != nullptr && m_currentIndex >= 0 && m_currentIndex < n ? list[m_currentIndex] : nullptr;
}

int32_t BitrateSwitcher::durationMs(StreamProfile* profile) {
    return profile != nullptr ? int32_t(profile->averageSegmentDuration() / 1000000) : 0;
}

void BitrateSwitcher::reset() {
    clearSelection();
    m_meter.reset();
    m_rate = 1.0f;
}

void BitrateSwitcher::clearSelection() {
    m_stream = StreamRecord();
    m_streamStart = 0;
    m_previousIndex = -1;
    m_profileCount = 0;
    m_trickCount = 0;
    m_state = kStateIdle;
    m_selected = nullptr;
}

void BitrateSwitcher::setProfileDisabled(uint8_t disabled, int32_t index) {
    if (m_profiles != nullptr && index >= 0 && index < m_profileCount) m_profiles[index]->disabled = disabled;
}

uint8_t BitrateSwitcher::isProfileDisabled(int32_t index) {
    return m_profiles != nullptr && index >= 0 && index < m_profileCount ? m_profiles[index]->disabled : 0;
}

int32_t BitrateSwitcher::effectiveBandwidth() {
    StreamProfile* profile = currentProfile();
    if (profile == nullptr) return m_meter.estimate(0, 0);
    return m_meter.estimate(durationMs(profile), profile->bandwidth);
}

void BitrateSwitcher::setRate(float rate) {
    if (rate == m_rate) return;
    clearSelection();
    m_rate = rate;
    m_trickStep = rate < 0 ? -1 : 1;
}

void BitrateSwitcher::setBufferTarget(int32_t ms) {
    m_bufferTargetMs = ms;
    m_switchBufferMs = ms / 2;
}

void BitrateSwitcher::setCurrentStream(int64_t startTime, const StreamRecord* stream) {
    m_stream = stream != nullptr ? *stream : StreamRecord();
    m_streamStart = stream != nullptr ? startTime : 0;
}

void BitrateSwitcher::setHeightLimits(int32_t inclusive, int32_t limit) {
    m_heightLimitInclusive = inclusive;
    m_heightLimit = limit;
}

bool BitrateSwitcher::acceptable(const StreamProfile* p, bool trick) const {
    if (p->disabled != 0 || (trick ? p->failedTrick : p->failedNormal) != 0) return false;
    const double most = trick ? double(m_parameters.trickMaxBitrate) : double(m_parameters.maxBitrate) / absRate();
    if (p->bandwidth > most) return false;
    if (!trick) return true;
    if (p->audioOnly != 0) return false;
    if (double(p->bandwidth) * absRate() > double(m_parameters.trickMaxBandwidth)) return false;
    return p->iframe != 0 || (m_rate >= 0 && (m_rate <= p->scale || m_rate <= float(m_parameters.trickMaxRate)));
}

int32_t BitrateSwitcher::clampIndex(int32_t i, StreamProfile** list, int32_t n, bool trick) const {
    if (i < 0 || i >= n) return -1;
    const double lowest = trick ? double(m_parameters.trickMinBitrate) : double(m_parameters.minBitrate) / absRate();
    while (list[i]->bandwidth < lowest && i + 1 < n) ++i;
    for (int32_t j = i; j >= 0; --j)
        if (acceptable(list[j], trick)) return j;
    return -1;
}

int32_t BitrateSwitcher::highestAffordable(double bandwidth, StreamProfile** list, int32_t n, bool trick) const {
    const double factor = policyFactor() * absRate();
    for (int32_t j = n - 1; j >= 0; --j)
        if (acceptable(list[j], trick) && bandwidth >= factor * list[j]->bandwidth) return j;
    for (int32_t j = 0; j + 1 < n; ++j)
        if (acceptable(list[j], trick)) return j;
    return n - 1;
}

double BitrateSwitcher::bufferFactor(int32_t bufferMs) const {
    StreamProfile* current = currentProfile();
    const double c = current != nullptr && durationMs(current) != 0 ? durationMs(current) : kDefaultSegmentMs;
    const double s = 0.0001 * std::min(double(bufferMs - m_bufferTargetMs), c);
    const double f = c - double(bufferMs - m_lastBufferMs);
    const double es = std::exp(s);
    return 2.0 * es / (es + 1.0) * (f > 0.00001 ? c / f : 1.0);
}

int32_t BitrateSwitcher::nextIndex(StreamSet* streams, int32_t i, StreamProfile** list, int32_t n, int32_t bufferMs,
                                   int32_t* pickedBps) {
    const AbrParameters& p = m_parameters;
    if (p.policy == AbrParameters::kFixedProfile) return p.fixedIndex < 0 ? 0 : std::min(p.fixedIndex, n - 1);
    const int32_t measured = m_meter.bandwidth();
    if (measured == 0) return i;
    const bool conservative = p.policy == AbrParameters::kConservative;
    const bool trick = trickPlay();
    const double f = streams->segmentDurationMs();
    const double h = conservative ? std::max(double(m_switchBufferMs), 2 * f)
                                  : std::max(double(std::min(m_switchBufferMs, maxBufferMs())), f + 1000);
    const double k = bufferFactor(bufferMs);

    int32_t rating = kRatingFast;
    if (p.policy != AbrParameters::kAggressive && bufferMs <= m_bufferTargetMs) {
        const double growth = double(bufferMs) - m_lastBufferMs;
        if (bufferMs < m_lastBufferMs)
            rating = kRatingFalling;
        else if (growth > (conservative ? 0.8 : 0.4) * f)
            rating = kRatingFast;
        else if (growth > (conservative ? 0.4 : 0.2) * f)
            rating = kRatingSlow;
        else
            rating = kRatingStill;
    }
    m_ratings[m_ratingCount % 3] = rating;
    ++m_ratingCount;
    double ratingSum = 0;
    int32_t rated = 0;
    for (int32_t r : m_ratings)
        if (r != 0) {
            ratingSum += r;
            ++rated;
        }
    const double patience = rated != 0 ? ratingSum / rated : 0;

    const double low = kLowBufferShare * h;
    double steps = 1;
    if (trick) steps = std::ceil(absRate() * 1000.0 / (f * 24.0));
    const double signedSteps = m_rate < 0 ? -steps : steps;
    StreamProfile* current = currentProfile();
    const double estimated = m_meter.estimate(durationMs(current), 0);
    double have = measured;
    *pickedBps = measured;
    if (low < bufferMs) m_bufferWasHigh = true;

    int32_t j;
    if (m_forcedDecisions > 0) {
        j = highestAffordable(have, list, n, trick);
        --m_forcedDecisions;
        m_upSwitchPending = false;
    } else if (bufferMs < low && m_bufferWasHigh && m_upSwitchPending) {
        // The buffer fell after an up-switch: back to what the floor affords.
        const double target = trick ? double(p.trickMinBitrate) : double(p.minBitrate) / (signedSteps * m_rate);
        *pickedBps = int32_t(target);
        j = highestAffordable(target, list, n, trick);
        m_upSwitchPending = m_bufferWasHigh = false;
    } else if (bufferMs < h) {
        have = std::min(have, estimated);
        *pickedBps = int32_t(have);
        j = highestAffordable(have, list, n, trick);
        if (p.policy != AbrParameters::kAggressive) j = std::min(j, i);
        m_upSwitchPending = true;
    } else {
        const double currentBandwidth = i >= 0 && i < n ? list[i]->bandwidth : 0;
        const double need = currentBandwidth * m_rate / signedSteps;
        const double afford = estimated * k;
        if (need < afford) {
            *pickedBps = int32_t(estimated);
            m_upSwitchPending = false;
            ++m_upCount;
            j = (patience != 0 && patience < m_upCount) ? std::max(i, highestAffordable(estimated, list, n, trick)) : i;
        } else {
            j = i;
            if (afford < need) {
                *pickedBps = int32_t(estimated);
                m_upSwitchPending = true;
                m_upCount = 0;
            }
        }
    }

    // A profile that cannot keep its frame rate goes, with every higher one.
    if (j >= 0 && j < n) {
        const StreamProfile::FrameRateStatistics& stats = list[j]->frameRate;
        if (stats.valid != 0 && stats.expected != 0 && stats.measured != 0 &&
            stats.expected - stats.measured > 0.2f * stats.expected && stats.weight >= 75) {
            for (int32_t m = j; m < n; ++m) (trick ? list[m]->failedTrick : list[m]->failedNormal) = 1;
            j = std::min(i / 2, j);
        }
    } else {
        j = std::min(i / 2, j);
    }
    return j;
}

int32_t BitrateSwitcher::chooseInitialProfile(StreamProfile** list, int32_t n, bool trick) {
    if (n <= 0 || list == nullptr) return -1;
    const AbrParameters& p = m_parameters;
    int32_t i = 0;
    if (p.policy == AbrParameters::kFixedProfile && !trick) {
        i = p.fixedIndex < 0 ? 0 : std::min(p.fixedIndex, n - 1);
    } else if (m_meter.hasAverage()) {
        for (int32_t j = 0; j < n; ++j)
            if (m_meter.estimate(durationMs(list[j]), list[j]->bandwidth) > list[j]->bandwidth * policyFactor()) i = j;
    } else if (trick) {
        i = 0;
    } else if (p.startBitrate != 0) {
        for (int32_t j = 0; j < n; ++j)
            if (list[j]->bandwidth <= p.startBitrate) i = j;
        // The next higher one wins a tie: a start bit rate halfway between goes up.
        if (i + 1 < n && std::llabs(int64_t(list[i + 1]->bandwidth) - p.startBitrate) <=
                             std::llabs(int64_t(p.startBitrate) - list[i]->bandwidth))
            ++i;
    } else if (p.policy == AbrParameters::kConservative) {
        i = (n > 1 && list[0]->audioOnly != 0) ? 1 : 0;
    } else if (p.policy == AbrParameters::kModerate) {
        i = n / 2;
    } else {
        i = n - 1;
    }
    i = clampIndex(i, list, n, trick);
    m_lastBufferMs = 0;
    m_ratingCount = 0;
    std::fill(std::begin(m_ratings), std::end(m_ratings), 0);
    m_upCount = 0;
    return i;
}

int32_t BitrateSwitcher::loadLists(StreamSet* streams) {
    m_profiles = nullptr;
    m_trickProfiles = nullptr;
    m_profileCount = std::max(0, streams->profileList(-1, &m_profiles, m_rate));
    m_trickCount = std::max(0, streams->trickProfileList(-1, &m_trickProfiles));
    if (m_profiles == nullptr) m_profileCount = 0;
    if (m_trickProfiles == nullptr) m_trickCount = 0;
    return m_profileCount;
}

int32_t BitrateSwitcher::markHeights() {
    if (m_heightLimitInclusive <= 0 && m_heightLimit <= 0) return 0;
    int32_t outcome = 0;
    for (int32_t which = 0; which < 2; ++which) {
        StreamProfile** list = which == 0 ? m_profiles : m_trickProfiles;
        const int32_t n = which == 0 ? m_profileCount : m_trickCount;
        int32_t video = 0, excluded = 0, byInclusive = 0;
        for (int32_t i = 0; i < n; ++i) {
            StreamProfile* p = list[i];
            if (p->audioOnly != 0) continue;
            ++video;
            const bool inclusive = m_heightLimitInclusive > 0 && p->height >= m_heightLimitInclusive;
            const bool above = m_heightLimit > 0 && p->height > m_heightLimit;
            if (!inclusive && !above) continue;
            p->failedNormal = p->failedTrick = 1;
            ++excluded;
            if (inclusive) ++byInclusive;
        }
        if (outcome == 0 && video > 0 && excluded == video)
            outcome = byInclusive == video ? kAllExcludedByInclusiveLimit : kAllExcludedByLimit;
    }
    return outcome;
}

void BitrateSwitcher::applyHeightLimits() { (void)markHeights(); }

int32_t BitrateSwitcher::decide(StreamSet* streams, int32_t bufferMs, bool* changed, bool* second) {
    if (second != nullptr) *second = false;
    ++m_decisionsTaken;
    bool ignored = false;
    const int32_t result = decideOnce(streams, bufferMs, changed != nullptr ? changed : &ignored, 0);
    m_selected = currentProfile();
    m_state = m_profileCount == 0 ? kStateIdle : m_onTrickList ? kStateTrick : kStateNormal;
    return result;
}

int32_t BitrateSwitcher::decideOnce(StreamSet* streams, int32_t bufferMs, bool* changed, int32_t depth) {
    *changed = false;
    m_previousBandwidth = -1;
    int32_t picked = 0;
    const bool trick = trickPlay();
    const bool first = m_profileCount == 0;
    int32_t i = -1;
    bool toTrickList = false;
    if (!first) {
        const int32_t e = m_currentIndex;
        const bool wasOnTrick = m_onTrickList;
        if (trick) {
            i = nextIndex(streams, wasOnTrick ? m_profileCount - 1 : e, m_profiles, m_profileCount, bufferMs, &picked);
            i = clampIndex(i, m_profiles, m_profileCount, true);
            if (i == -1 && m_trickCount > 0) {
                i = nextIndex(streams, wasOnTrick ? e : m_trickCount - 1, m_trickProfiles, m_trickCount, bufferMs,
                              &picked);
                i = clampIndex(i, m_trickProfiles, m_trickCount, true);
                toTrickList = true;
            }
        } else {
            i = nextIndex(streams, e, m_profiles, m_profileCount, bufferMs, &picked);
            if (i >= 0 && i < m_profileCount) {
                const double lowest = double(m_parameters.minBitrate) / absRate();
                const double most = double(m_parameters.maxBitrate) / absRate();
                while (m_profiles[i]->bandwidth < lowest && i + 1 < m_profileCount) ++i;
                while (i >= 0 && (m_profiles[i]->disabled != 0 || m_profiles[i]->failedNormal != 0 ||
                                  m_profiles[i]->bandwidth > most))
                    --i;
            } else {
                i = -1;
            }
        }
    } else {
        m_previousIndex = -1;
        loadLists(streams);
        if (const int32_t excluded = markHeights(); excluded != 0) {
            m_wasTrick = trick;
            return excluded;
        }
        i = chooseInitialProfile(m_profiles, m_profileCount, trick);
        if (trick && i == -1 && m_trickCount > 0) {
            i = chooseInitialProfile(m_trickProfiles, m_trickCount, trick);
            toTrickList = true;
        }
        if (!toTrickList && i == 0 && m_profileCount > 1 && m_profiles[0]->audioOnly != 0 && m_wasTrick) i = 1;
    }
    if (i < 0) i = 0;
    m_lastBufferMs = bufferMs;

    const int32_t listCount = toTrickList ? m_trickCount : m_profileCount;
    if (first || i != m_currentIndex || toTrickList != m_onTrickList) {
        if (listCount == 0) {
            m_wasTrick = trick;
            return 0;  // nothing to select from
        }
        m_upCount = 0;
        m_previousIndex = first ? -1 : m_currentIndex;
        m_currentIndex = i;
        m_onTrickList = toTrickList;
        m_trickStep = m_rate < 0 ? -1 : 1;
        const int32_t r = toTrickList ? streams->selectTrickProfile(&m_currentIndex, first, -1)
                                      : streams->selectProfile(&m_currentIndex, first, -1);
        if (r != 0) {
            if (m_trickStep != 1) {
                m_trickStep = 1;
                *changed = true;
            }
            if (r != kSelectNoError) clearSelection();
            m_wasTrick = trick;
            return r == kSelectNoError ? 0 : r;
        }
        if (trick && !toTrickList && m_currentIndex >= 0 && m_currentIndex < m_profileCount &&
            m_profiles[m_currentIndex]->audioOnly != 0 && depth == 0)
            return decideOnce(streams, bufferMs, changed, depth + 1);
        *changed = true;
    }
    if (trick && m_onTrickList) {
        *changed = trickStepUpdate(streams, bufferMs, picked) || *changed;
    } else if (m_trickStep != 1) {
        m_trickStep = 1;
        *changed = true;
    }
    m_wasTrick = trick;
    return 0;
}

bool BitrateSwitcher::trickStepUpdate(StreamSet* streams, int32_t bufferMs, int32_t picked) {
    const double d = double(streams->segmentIntervalNs()) / 1e9;
    if (!(d > 0)) return false;  // no interval to step by
    const double speed = absRate();
    const double o = d / speed;
    const double k = std::min(double(m_parameters.trickMaxBandwidth), double(picked));
    StreamProfile* current = currentProfile();
    const double r = k != 0 ? (current != nullptr ? current->bandwidth : 0) * d / k + m_meter.firstByteMs() * 0.001 : o;
    const double u = m_parameters.policy == AbrParameters::kConservative
                         ? std::max(double(m_switchBufferMs), 2 * d * 1000)
                         : double(std::min(m_switchBufferMs, maxBufferMs()));
    double v = r / o;
    bool mayStay = true;
    if (bufferMs < kLowBufferShare * u) {
        v *= 1.25;
        mayStay = false;
    } else if (bufferMs < u) {
        v *= 1.1;
    }
    const double magnitude = std::min(std::ceil(std::min(speed / d, v)), double(INT32_MAX));
    const int32_t step = int32_t(m_rate < 0 ? -magnitude : magnitude);
    if (mayStay && std::abs(step) == std::abs(m_trickStep)) return false;
    m_trickStep = step;
    return true;
}

bool BitrateSwitcher::switchDown(StreamSet* streams, float, bool aligned) {
    if (m_previousBandwidth < 0) {
        StreamProfile* current = currentProfile();
        m_previousBandwidth = current != nullptr ? current->bandwidth : 0;
    }
    for (int32_t attempt = 0; attempt < 2; ++attempt) {
        loadLists(streams);
        StreamProfile** list = m_onTrickList ? m_trickProfiles : m_profiles;
        const int32_t n = m_onTrickList ? m_trickCount : m_profileCount;
        if (n == 0) return false;
        const int32_t d = std::max(0, std::min(m_currentIndex, n - 1));
        int32_t target = d == 0 ? n - 1 : d - 1;
        const bool changed = list[target]->bandwidth != m_previousBandwidth;
        const int32_t r = m_onTrickList ? streams->selectTrickProfile(&target, aligned, -1)
                                        : streams->selectProfile(&target, aligned, -1);
        if (r == 0 || r == kSelectNoError) {
            m_currentIndex = target;
            return changed;
        }
        if (!changed) {
            m_currentIndex = d;
            return false;
        }
        const bool trickList = m_onTrickList;
        clearSelection();
        m_onTrickList = trickList;
    }
    return false;
}

void BitrateSwitcher::markFailedFromCurrent() {
    StreamProfile** list = m_onTrickList ? m_trickProfiles : m_profiles;
    const int32_t n = m_onTrickList ? m_trickCount : m_profileCount;
    for (int32_t i = std::max(0, m_currentIndex); i < n; ++i) list[i]->failedNormal = 1;
}

bool BitrateSwitcher::updateProfileResolution(int64_t time, int32_t width, int32_t height) {
    if (width == 0 || height == 0 || m_stream.generation == 0 || time < m_streamStart) return false;
    StreamProfile** list = m_stream.trickList ? m_trickProfiles : m_profiles;
    const int32_t n = m_stream.trickList ? m_trickCount : m_profileCount;
    for (int32_t i = 0; i < n; ++i) {
        StreamProfile* p = list[i];
        if (p->generation != m_stream.generation) continue;
        if (p->width == width && p->height == height) return false;
        p->width = width;
        p->height = height;
        return true;
    }
    return false;
}

}  // namespace mediasdk
