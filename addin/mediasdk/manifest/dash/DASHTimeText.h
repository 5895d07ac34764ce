#pragma once

#include <cstdint>
#include <string_view>

// The time texts of an MPD: xs:duration values (mediaPresentationDuration, Period start, ...) and
// xs:dateTime values (availabilityStartTime). Both give nanoseconds, 0 or 12.

namespace mediasdk {

// PnDTnHnMn.nS: days count 86,400 s; years and months have no fixed length and are refused.
int32_t parseISODuration(std::string_view text, int64_t* nanoseconds);
// YYYY-MM-DDThh:mm:ss[.f][Z|±hh[:mm]] as nanoseconds since the epoch; without a zone it is UTC.
int32_t parseISODateTime(std::string_view text, int64_t* nanoseconds);

}  // namespace mediasdk
