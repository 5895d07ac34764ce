// SegmentTemplate identifiers and the live-window move of a reloaded template.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "mediasdk/kernel/StringBuilder.h"
#include "mediasdk/manifest/dash/DASHSegmentInfo.h"
#include "mediasdk/manifest/dash/DASHTime.h"

namespace mediasdk {

namespace {
constexpr int32_t kLongestWidth = 64;

void appendPadded(kernel::StringBuilder* out, const char* text, size_t length, int32_t width) {
    for (int32_t i = int32_t(length); i < width; ++i) out->appendBytes("0", 1);
    if (length != 0) out->appendBytes(text, length);
}
}  // namespace

bool DASHSegmentTemplate::expand(int64_t number, kernel::UTF8String* url, const kernel::UTF8String& representationId,
                                 int64_t bandwidth) const {
    const kernel::UTF8String& pattern = number == -1 ? initializationTemplate : media;
    if (number == -1 && pattern.length() == 0) return false;
    int64_t numberValue = 0;
    int64_t timeValue = 0;
    if (number != -1) {
        numberValue = dashSaturate(__int128(number) + startNumber - numberOffset);
        const int64_t n = number - numberOffset;
        __int128 units = 0;
        if (timeline != nullptr) {
            int64_t k = n;
            bool found = false;
            for (uint32_t i = 0; i < timeline->entries.count() && k >= 0; ++i) {
                const DASHTimelineEntry& e = timeline->entries[i];
                if (k > e.r) {
                    k -= e.r + int64_t(1);
                    continue;
                }
                // From the entry's own start: segments a gap leaves out are not asked for.
                units = __int128(e.t) - timeline->entries[0].t + __int128(k) * e.d;
                found = true;
                break;
            }
            if (!found) return false;
        } else {
            units = __int128(n) * duration;
        }
        timeValue = dashSaturate(units + __int128(timeOffset) * timescale / 1000000000);
    }
    kernel::StringBuilder out(*url);
    const char* p = pattern.c_str();
    const char* end = p + pattern.length();
    while (p < end) {
        if (*p != '$') {
            out.appendBytes(p++, 1);
            continue;
        }
        if (p + 1 < end && p[1] == '$') {
            out.appendBytes("$", 1);
            p += 2;
            continue;
        }
        const char* q = p + 1;
        const auto startsWith = [&](const char* id) {
            const size_t n = std::strlen(id);
            return size_t(end - q) >= n && std::memcmp(q, id, n) == 0 ? n : size_t(0);
        };
        char digits[64];
        const char* value = nullptr;
        size_t valueLength = 0;
        const size_t idLength = startsWith("RepresentationID");
        if (idLength != 0) {
            q += idLength;
            value = representationId.c_str();
            valueLength = size_t(representationId.length());
        } else {
            const struct {
                const char* name;
                int64_t value;
            } numbers[] = {{"Number", numberValue}, {"Bandwidth", bandwidth}, {"Time", timeValue}};
            for (const auto& id : numbers) {
                if (const size_t n = startsWith(id.name)) {
                    q += n;
                    valueLength =
                        size_t(std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(id.value)));
                    value = digits;
                    break;
                }
            }
            if (value == nullptr) break;
        }
        int32_t width = 0;
        if (q < end && *q == '%') {
            if (q + 1 >= end || q[1] != '0') break;
            q += 2;
            while (q < end && *q >= '0' && *q <= '9' && width <= kLongestWidth) width = width * 10 + (*q++ - '0');
            if (width > kLongestWidth || q >= end || *q != 'd') break;
            ++q;
        }
        if (q >= end || *q != '$') break;
        appendPadded(&out, value, valueLength, width);
        p = q + 1;
    }
    out.toString(url);
    return true;
}

int32_t DASHSegmentTemplate::mergeRefreshed(const DASHSegmentTemplate* refreshed, int64_t timeShift) {
    if (refreshed == nullptr) return kStatusGenericError;
    const int64_t shift = int64_t(refreshed->startNumber) - startNumber;
    numberOffset = int32_t(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, numberOffset + shift)));
    startNumber = refreshed->startNumber;
    if (timeline == nullptr) {
        timeOffset = dashSaturate(__int128(timeOffset) + timeShift);
        return kStatusSuccess;
    }
    __int128 moved = 0;
    int64_t left = shift;
    for (uint32_t i = 0; i < timeline->entries.count() && left > 0; ++i) {
        const DASHTimelineEntry& e = timeline->entries[i];
        const int64_t take = std::min<int64_t>(left, int64_t(e.r) + 1);
        moved += dashToNanos(__int128(take) * e.d, timescale);
        left -= take;
    }
    timeOffset = dashSaturate(__int128(timeOffset) + moved);
    if (refreshed->timeline == nullptr) return kStatusGenericError;
    timeline->entries.clear();
    for (uint32_t i = 0; i < refreshed->timeline->entries.count(); ++i)
        if (!timeline->entries.append(refreshed->timeline->entries[i])) return kStatusParseError;
    return kStatusSuccess;
}

}  // namespace mediasdk
