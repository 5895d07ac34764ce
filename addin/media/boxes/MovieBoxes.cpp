#include "media/boxes/MovieBoxes.h"

#include "media/boxes/Z4VException.h"

namespace vlnr::z4v {

namespace {

constexpr uint64_t kSecondsPerDay = 86400;
constexpr uint32_t kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
constexpr uint64_t kMaxBrandListBytes = 400000000;
constexpr uint64_t kMovieHeaderFieldsV1 = 108;
constexpr uint64_t kMovieHeaderFieldsV0 = 96;

bool IsLeap(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Leap years from year 1 up to (not including) the given year.
int64_t LeapYearsBefore(int64_t year) {
    const int64_t y = year - 1;
    return y / 4 - y / 100 + y / 400;
}

}  // namespace

BoxDateTime secondsToBoxDateTime(uint64_t seconds) {
    BoxDateTime value;
    uint64_t days = seconds / kSecondsPerDay;
    const uint64_t inDay = seconds % kSecondsPerDay;
    int64_t year = 1904;
    // Whole 400-year cycles first, then years one at a time (at most 400 steps).
    constexpr uint64_t kDaysPer400Years = 146097;
    year += static_cast<int64_t>(days / kDaysPer400Years) * 400;
    days %= kDaysPer400Years;
    while (days >= (IsLeap(year) ? 366u : 365u)) {
        days -= IsLeap(year) ? 366 : 365;
        ++year;
    }
    if (year > 0xFFFF) {
        // Beyond the 16-bit year: the last second the record can hold.
        value.year = 0xFFFF;
        value.month = 12;
        value.day = 31;
        value.hour = 23;
        value.minute = 59;
        value.second = 59;
        return value;
    }
    int month = 0;
    while (month < 11) {
        const uint64_t next = kDaysBeforeMonth[month + 1] + (IsLeap(year) && month + 1 >= 2 ? 1 : 0);
        if (days < next) break;
        ++month;
    }
    const uint64_t monthStart = kDaysBeforeMonth[month] + (IsLeap(year) && month >= 2 ? 1 : 0);
    value.year = static_cast<uint16_t>(year);
    value.month = static_cast<uint8_t>(month + 1);
    value.day = static_cast<uint8_t>(days - monthStart + 1);
    value.hour = static_cast<uint8_t>(inDay / 3600);
    value.minute = static_cast<uint8_t>(inDay / 60 % 60);
    value.second = static_cast<uint8_t>(inDay % 60);
    return value;
}

uint64_t boxDateTimeToSeconds(const BoxDateTime& value) {
    const int64_t year = value.year;
    const int64_t month = value.month >= 1 && value.month <= 12 ? value.month : 1;
    int64_t seconds = (year - 1904) * 31536000 + 86400 * (LeapYearsBefore(year) - LeapYearsBefore(1904)) +
                      86400 * int64_t{kDaysBeforeMonth[month - 1]} + (IsLeap(year) && month >= 3 ? 86400 : 0) +
                      (int64_t{value.day} - 1) * 86400 + int64_t{value.hour} * 3600 + int64_t{value.minute} * 60 +
                      value.second;
    return seconds < 0 ? 0 : static_cast<uint64_t>(seconds);
}

void setUnityMatrix(uint32_t (&matrix)[9]) {
    for (uint32_t& word : matrix) word = 0;
    matrix[0] = 0x00010000;
    matrix[4] = 0x00010000;
    matrix[8] = 0x40000000;
}

uint64_t readHeaderTime(ByteStream* stream, uint8_t version) {
    return version == 1 ? stream->readU64() : stream->readU32();
}

void writeHeaderTime(ByteStream* stream, uint8_t version, uint64_t value) {
    if (version == 1) {
        stream->writeU64(value);
    } else {
        stream->writeU32(static_cast<uint32_t>(value));
    }
}

FileTypeBox::FileTypeBox(ByteStream* stream, uint32_t majorBrand, uint32_t minorVersion, BoxAllocator* allocator)
    : Box(BoxType("ftyp"), stream, allocator), m_majorBrand(majorBrand), m_minorVersion(minorVersion) {
    m_ownSize = m_size = 16;
}

void FileTypeBox::addCompatibleBrand(uint32_t brand) {
    m_brands.push_back(brand);
    m_size = m_ownSize = m_ownSize + 4;
}

void FileTypeBox::writeFields() {
    m_stream->seek(static_cast<int64_t>(m_start + 8), kFromStart);
    m_stream->writeU32(m_majorBrand);
    m_stream->writeU32(m_minorVersion);
    for (uint32_t brand : m_brands) m_stream->writeU32(brand);
}

void FileTypeBox::readFields() {
    if (remaining() < 8) throwBoxErrorCode(kErrorBeyondEnd);
    m_majorBrand = m_stream->readU32();
    m_minorVersion = m_stream->readU32();
    const uint64_t rest = remaining();
    if (rest > kMaxBrandListBytes) throwBoxErrorCode(kErrorBeyondEnd);
    if (rest % 4 != 0) {
        reportWarning(m_stream, true, kWarningStrayBytes);
        return;
    }
    m_brands.reserve(rest / 4);
    for (uint64_t i = 0; i < rest / 4; ++i) m_brands.push_back(m_stream->readU32());
}

MovieBox::MovieBox(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator) : Box(header, stream, allocator) {
    resetToHeader();
}

void MovieBox::addChild(Box* child) {
    if (child == nullptr) return;
    if (child->type() == BoxType("trak")) m_tracks.push_back(child);
    if (child->type() == BoxType("mvhd")) m_header = static_cast<MovieHeaderBox*>(child);
    Box::addChild(child);
}

const ChildRule* MovieBox::getChildRules(uint32_t* count) {
    static const ChildRule kRules[] = {{BoxType("mvhd"), ChildRule::kExactlyOne, nullptr},
                                       {BoxType("trak"), ChildRule::kAtLeastOne, nullptr}};
    *count = 2;
    return kRules;
}

MovieHeaderBox::MovieHeaderBox(ByteStream* stream, uint8_t version, uint32_t flags, const MovieParams& params,
                               BoxAllocator* allocator)
    : FullBox(BoxType("mvhd"), version, flags, stream, allocator), m_creationTime(params.creationTime),
      m_modificationTime(params.modificationTime), m_timescale(params.timescale), m_duration(params.duration),
      m_rate(params.rate), m_volume(params.volume) {
    m_ownSize = m_size = version == 1 ? 120 : 108;
}

MovieHeaderBox::MovieHeaderBox(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator)
    : FullBox(header, stream, allocator) {}

void MovieHeaderBox::readFields() {
    if (remaining() < (m_version == 1 ? kMovieHeaderFieldsV1 : kMovieHeaderFieldsV0)) {
        throwBoxErrorCode(kErrorBeyondEnd);
    }
    m_creationTime = secondsToBoxDateTime(readHeaderTime(m_stream, m_version));
    m_modificationTime = secondsToBoxDateTime(readHeaderTime(m_stream, m_version));
    m_timescale = m_stream->readU32();
    m_duration = readHeaderTime(m_stream, m_version);
    m_rate = static_cast<float>(m_stream->readU32() / 65536.0);
    m_volume = static_cast<float>(m_stream->readU16() / 256.0);
    m_stream->seek(10, kFromCurrent);
    for (uint32_t& word : m_matrix) word = m_stream->readU32();
    m_stream->seek(24, kFromCurrent);
    m_nextTrackID = m_stream->readU32();
}

void MovieHeaderBox::writeFields() {
    m_stream->seek(static_cast<int64_t>(m_start + 12), kFromStart);
    writeHeaderTime(m_stream, m_version, boxDateTimeToSeconds(m_creationTime));
    writeHeaderTime(m_stream, m_version, boxDateTimeToSeconds(m_modificationTime));
    m_stream->writeU32(m_timescale);
    writeHeaderTime(m_stream, m_version, m_duration);
    m_stream->writeU32(fixedPoint(m_rate, 65536));
    m_stream->writeU16(static_cast<uint16_t>(fixedPoint(m_volume, 256)));
    static const uint8_t kZeros[24] = {};
    m_stream->write(kZeros, 10);
    setUnityMatrix(m_matrix);
    for (uint32_t word : m_matrix) m_stream->writeU32(word);
    m_stream->write(kZeros, 24);
    m_stream->writeU32(m_nextTrackID);
}

void MovieHeaderBox::rewrite() {
    m_stream->seek(static_cast<int64_t>(m_start + (m_version == 1 ? 32 : 24)), kFromStart);
    writeHeaderTime(m_stream, m_version, m_duration);
    m_stream->seek(static_cast<int64_t>(m_start + (m_version == 1 ? 116 : 104)), kFromStart);
    m_stream->writeU32(m_nextTrackID);
}

}  // namespace vlnr::z4v
