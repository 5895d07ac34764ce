#include "core/jpegxr/JxrContainer.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "core/jpegxr/JxrPixelFormat.h"

namespace {
enum : uint16_t {
    kTypeByte = 1,
    kTypeAscii = 2,
    kTypeShort = 3,
    kTypeLong = 4,
    kTypeRational = 5,
    kTypeSByte = 6,
    kTypeUndefined = 7,
    kTypeSShort = 8,
    kTypeSLong = 9,
    kTypeSRational = 10,
    kTypeFloat = 11,
    kTypeDouble = 12,
};
constexpr uint16_t kTagExifIfd = 0x8773;
constexpr uint16_t kTagPadding = 0xEA1C;
constexpr uint8_t kSignature[4] = {0x49, 0x49, 0xBC, 0x01};
constexpr size_t kEntrySize = sizeof(JxrContainer::Entry);

uint32_t ReadLe(JxrStream& in, int bytes, bool* shortRead) {
    uint8_t b[4] = {};
    if (in.ReadBytes(b, bytes) != bytes) *shortRead = true;
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; i--) v = (v << 8) | b[i];
    return v;
}
}  // namespace

JxrContainer* JxrContainer::Create() {
    void* memory = calloc(1, sizeof(JxrContainer));
    if (!memory) return nullptr;
    return new (memory) JxrContainer();
}

void JxrContainer::Destroy(JxrContainer* container) {
    if (!container) return;
    container->~JxrContainer();
    free(container);
}

JxrContainer::~JxrContainer() {
    if (m_entries) {
        for (int i = 0; i < kMaxImages; i++) {
            if (!m_entries[i]) continue;
            for (uint32_t e = 0; e < m_entryCounts[i]; e++)
                if (m_entries[i][e].loaded)
                    free(reinterpret_cast<void*>(static_cast<uintptr_t>(m_entries[i][e].value)));
            free(m_entries[i]);
        }
    }
    free(m_entries);
    free(m_entryCounts);
}

int32_t JxrContainer::LoadValue(JxrStream& in, Entry& entry, uint32_t field) {
    size_t size = 0;
    bool inlineValue = false;
    switch (entry.type) {
    case kTypeShort:
    case kTypeSShort:
        size = 2;
        inlineValue = entry.count <= 2;
        break;
    case kTypeLong:
    case kTypeSLong:
    case kTypeFloat:
        size = 4;
        inlineValue = entry.count == 1;
        break;
    case kTypeRational:
    case kTypeSRational:
    case kTypeDouble: size = 8; break;
    case kTypeByte:
    case kTypeAscii:
    case kTypeSByte:
    case kTypeUndefined:
        size = 1;
        inlineValue = entry.count < 5;
        break;
    default: entry.value = field; return 0;
    }
    const uint8_t* bytes = nullptr;
    uint8_t inlineBytes[4] = {static_cast<uint8_t>(field), static_cast<uint8_t>(field >> 8),
                              static_cast<uint8_t>(field >> 16), static_cast<uint8_t>(field >> 24)};
    if (inlineValue) {
        entry.value = field;
        bytes = inlineBytes;
    } else {
        if (field & 1) return Fail(kJxrMalformed);
        uint64_t total = static_cast<uint64_t>(entry.count) * size;
        if (total == 0 || total > static_cast<uint64_t>(INT32_MAX)) return Fail(kJxrNoMemory);
        if (static_cast<uint64_t>(field) + total > static_cast<uint64_t>(in.Length())) return Fail(kJxrTruncated);
        int32_t back = in.Position();
        in.Seek(field, 0);
        if (in.Position() != static_cast<int32_t>(field)) return Fail(kJxrTruncated);
        auto* array = static_cast<uint8_t*>(calloc(static_cast<size_t>(total), 1));
        if (!array) return Fail(kJxrNoMemory);
        bool shortRead = false;
        for (uint32_t i = 0; i < entry.count && !shortRead; i++) {
            if (size == 8) {
                uint32_t first = ReadLe(in, 4, &shortRead);
                uint32_t second = ReadLe(in, 4, &shortRead);
                memcpy(array + i * 8, &first, 4);
                memcpy(array + i * 8 + 4, &second, 4);
            } else {
                uint32_t v = ReadLe(in, static_cast<int>(size), &shortRead);
                memcpy(array + i * size, &v, size);
            }
        }
        in.Seek(back, 0);
        entry.loaded = 1;
        entry.value = reinterpret_cast<uintptr_t>(array);
        if (shortRead) return Fail(kJxrTruncated);
        bytes = array;
    }
    if (entry.type == kTypeAscii)
        for (uint32_t i = 0; i + 1 < entry.count; i++)
            if (bytes[i] == 0 && bytes[i + 1] == 0) return Fail(kJxrMalformed);
    return 0;
}

int32_t JxrContainer::Parse(const uint8_t* data, int32_t length) {
    m_status = 0;
    JxrStream in(data, length);
    uint8_t signature[4];
    if (in.ReadBytes(signature, 4) != 4) return Fail(kJxrNotJxr);
    if (memcmp(signature, kSignature, 4) != 0) return kJxrNotJxr;
    bool shortRead = false;
    uint32_t offset = ReadLe(in, 4, &shortRead);
    if (shortRead) return Fail(kJxrTruncated);
    m_imageCount = 0;
    if (!m_entries) {
        m_entryCounts = static_cast<uint32_t*>(calloc(kMaxImages, sizeof(uint32_t)));
        m_entries = static_cast<Entry**>(calloc(kMaxImages, sizeof(Entry*)));
        if (!m_entryCounts || !m_entries) return Fail(kJxrNoMemory);
    }
    while (offset != 0) {
        if (offset >= static_cast<uint32_t>(length)) return Fail(kJxrMalformed);
        if (m_imageCount >= kMaxImages - 1) return Fail(kJxrMalformed);
        int image = m_imageCount++;
        if (offset & 1) return kJxrMalformed;
        in.Seek(offset, 0);
        uint32_t count = ReadLe(in, 2, &shortRead);
        if (shortRead) return Fail(kJxrTruncated);
        if (count == 0) return Fail(kJxrNoMemory);
        auto* entries = static_cast<Entry*>(calloc(count, kEntrySize));
        if (!entries) return Fail(kJxrNoMemory);
        m_entries[image] = entries;
        auto* fields = static_cast<uint32_t*>(calloc(count, sizeof(uint32_t)));
        if (!fields) return Fail(kJxrNoMemory);
        int32_t entryStatus = ReadEntries(in, image, count, fields);
        if (entryStatus == 0) offset = ReadLe(in, 4, &shortRead);
        if (entryStatus == 0 && shortRead) entryStatus = Fail(kJxrMalformed);
        for (uint32_t e = 0; e < count && entryStatus == 0; e++) entryStatus = LoadValue(in, entries[e], fields[e]);
        free(fields);
        if (entryStatus < 0) return entryStatus;
    }
    return 0;
}

int32_t JxrContainer::ReadEntries(JxrStream& in, int image, uint32_t count, uint32_t* fields) {
    bool shortRead = false;
    Entry* entries = m_entries[image];
    {
        int alphaSum = 0;
        for (uint32_t e = 0; e < count; e++) {
            Entry& entry = entries[e];
            entry.tag = static_cast<uint16_t>(ReadLe(in, 2, &shortRead));
            entry.type = static_cast<uint16_t>(ReadLe(in, 2, &shortRead));
            entry.count = ReadLe(in, 4, &shortRead);
            fields[e] = ReadLe(in, 4, &shortRead);
            if (shortRead) return Fail(kJxrTruncated);
            m_entryCounts[image] = e + 1;
            if (entry.type == kTypeUndefined && entry.tag != kTagExifIfd && entry.tag != kTagPadding)
                return Fail(kJxrMalformed);
            if (e > 0 && entry.tag <= entries[e - 1].tag) return Fail(kJxrMalformed);
            alphaSum += entry.tag == kJxrTagAlphaOffset         ? 1
                        : entry.tag == kJxrTagAlphaByteCount    ? 2
                        : entry.tag == kJxrTagAlphaBandPresence ? 4
                                                                : 0;
        }
        if (alphaSum != 0 && alphaSum != 3 && alphaSum != 7) return Fail(kJxrMalformed);
    }
    return 0;
}

int32_t JxrContainer::ImageCount() {
    if (m_status < 0) return m_status;
    if (m_imageCount >= kMaxImages) return Fail(kJxrMalformed);
    return m_imageCount;
}

const JxrContainer::Entry* JxrContainer::Find(int image, uint16_t tag) {
    for (uint32_t e = 0; e < m_entryCounts[image]; e++)
        if (m_entries[image][e].tag == tag) return &m_entries[image][e];
    return nullptr;
}

bool JxrContainer::HasTag(int image, uint16_t tag) {
    return m_status == 0 && image >= 0 && image < m_imageCount && Find(image, tag) != nullptr;
}

int JxrContainer::PixelFormatIndex(int image) {
    if (m_status < 0) return kJxrNoPixelFormat;
    if (image < 0 || image >= m_imageCount) {
        Fail(kJxrRange);
        return kJxrNoPixelFormat;
    }
    const Entry* entry = Find(image, kJxrTagPixelFormat);
    if (!entry || entry->count != 16 || !entry->loaded) {
        Fail(kJxrMalformed);
        return kJxrNoPixelFormat;
    }
    int index = JxrPixelFormatIndex(reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(entry->value)));
    if (index == kJxrNoPixelFormat) Fail(kJxrMalformed);
    return index;
}

static uint32_t ScalarValue(const JxrContainer::Entry* entry) {
    if (entry->type == kTypeByte) return static_cast<uint32_t>(entry->value & 0xFF);
    if (entry->type == kTypeShort) return static_cast<uint32_t>(entry->value & 0xFFFF);
    return static_cast<uint32_t>(entry->value);
}

static bool IsScalar(const JxrContainer::Entry* entry) {
    return entry->count == 1 && (entry->type == kTypeByte || entry->type == kTypeShort || entry->type == kTypeLong);
}

uint32_t JxrContainer::RequiredValue(int image, uint16_t tag) {
    if (m_status < 0) return 0;
    if (image < 0 || image >= m_imageCount) {
        Fail(kJxrRange);
        return 0;
    }
    const Entry* entry = Find(image, tag);
    if (!entry || !IsScalar(entry)) {
        Fail(kJxrMalformed);
        return 0;
    }
    return ScalarValue(entry);
}

uint32_t JxrContainer::OptionalValue(int image, uint16_t tag) {
    if (m_status < 0) return 0;
    if (image < 0 || image >= m_imageCount) {
        Fail(kJxrRange);
        return 0;
    }
    const Entry* entry = Find(image, tag);
    if (!entry) return 0;
    if (!IsScalar(entry)) {
        Fail(kJxrMalformed);
        return 0;
    }
    return ScalarValue(entry);
}

uint8_t JxrContainer::BandPresence(int image, uint16_t tag) {
    if (m_status < 0) return static_cast<uint8_t>(m_status & 0xFF);
    if (image < 0 || image >= m_imageCount) {
        Fail(kJxrRange);
        return 255;
    }
    const Entry* entry = Find(image, tag);
    if (!entry) return 255;
    if (entry->count != 1 || entry->type != kTypeByte) {
        Fail(kJxrMalformed);
        return 251;
    }
    return static_cast<uint8_t>(entry->value & 0xFF);
}

// Writing.

void JxrContainer::WriteU16(uint32_t v) {
    m_writer.PutByte(static_cast<uint8_t>(v));
    m_writer.PutByte(static_cast<uint8_t>(v >> 8));
}

void JxrContainer::WriteU32(uint32_t v) {
    WriteU16(v & 0xFFFF);
    WriteU16(v >> 16);
}

int32_t JxrContainer::BeginFile() {
    if (m_status < 0) return m_status;
    m_fileStart = m_writer.Position();
    m_imageCount = 0;
    m_imageOffset = 0;
    m_imageEnd = 0;
    for (uint8_t b : kSignature) m_writer.PutByte(b);
    WriteU32(8);
    return m_writer.OutOfMemory() ? Fail(kJxrNoMemory) : 0;
}

int32_t JxrContainer::AddImage() {
    if (m_status < 0) return m_status;
    m_imageCount++;
    return 0;
}

int32_t JxrContainer::SetPixelFormat(int index) {
    if (m_status < 0) return m_status;
    if (!JxrPixelFormatGuid(index, m_guid)) return Fail(kJxrMalformed);
    return 0;
}

int32_t JxrContainer::SetSize(uint32_t width, uint32_t height) {
    if (m_status < 0) return m_status;
    m_width = width;
    m_height = height;
    return 0;
}

int32_t JxrContainer::SetSeparateAlpha(int flag) {
    if (m_status < 0) return m_status;
    m_separateAlpha = static_cast<uint8_t>(flag);
    return 0;
}

int32_t JxrContainer::SetSpareFlag(int flag) {
    if (m_status < 0) return m_status;
    m_spareFlag = flag;
    return 0;
}

int JxrContainer::WriterPixelFormatIndex() {
    int index = JxrPixelFormatIndex(m_guid);
    if (index == kJxrNoPixelFormat) Fail(kJxrMalformed);
    return index;
}

int32_t JxrContainer::WriteDirectory() {
    if (m_status < 0) return m_status;
    if (m_imageCount != 1) return Fail(kJxrMalformed);
    const uint32_t n = m_separateAlpha ? 7 : 5;
    m_imageOffset = 12 * n + 30;
    const uint32_t guidOffset = 8 + 12 * n + 6;
    struct Out {
        uint16_t tag, type;
        uint32_t count, value;
    } entries[7] = {
        {kJxrTagPixelFormat, kTypeByte, 16, guidOffset}, {kJxrTagImageWidth, kTypeLong, 1, m_width},
        {kJxrTagImageHeight, kTypeLong, 1, m_height},    {kJxrTagImageOffset, kTypeLong, 1, m_imageOffset},
        {kJxrTagImageByteCount, kTypeLong, 1, 0},        {kJxrTagAlphaOffset, kTypeLong, 1, 0},
        {kJxrTagAlphaByteCount, kTypeLong, 1, 0},
    };
    int32_t base = m_fileStart;
    m_byteCountField = base + 18 + 12 * 4;
    m_alphaOffsetField = base + 18 + 12 * 5;
    m_alphaByteCountField = base + 18 + 12 * 6;
    WriteU16(n);
    for (uint32_t i = 0; i < n; i++) {
        WriteU16(entries[i].tag);
        WriteU16(entries[i].type);
        WriteU32(entries[i].count);
        WriteU32(entries[i].value);
    }
    m_nextDirectoryField = m_writer.Position();
    WriteU32(0);
    for (uint8_t b : m_guid) m_writer.PutByte(b);
    return m_writer.OutOfMemory() ? Fail(kJxrNoMemory) : 0;
}

int32_t JxrContainer::FinishImage() {
    if (m_status < 0) return m_status;
    int32_t end = (m_writer.Position() + 1) & ~1;
    if (m_imageOffset >= static_cast<uint32_t>(end - m_fileStart)) return Fail(kJxrMalformed);
    uint32_t byteCount = static_cast<uint32_t>(end - m_fileStart) - m_imageOffset;
    int32_t back = m_writer.Position();
    m_writer.Seek(m_byteCountField, 0);
    WriteU32(byteCount);
    if (m_separateAlpha) {
        m_writer.Seek(m_alphaOffsetField, 0);
        WriteU32(static_cast<uint32_t>(end - m_fileStart));
    }
    (void)back;
    m_writer.Seek(end, 0);
    m_imageEnd = end;
    return m_writer.OutOfMemory() ? Fail(kJxrNoMemory) : 0;
}
