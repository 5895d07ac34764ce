#include "core/sharedobject/SolFile.h"

#include <strings.h>

#include <cstring>

#include "platform/PlayerTrace.h"

namespace {

constexpr uint8_t kMagic[4] = {'T', 'C', 'S', 'O'};
constexpr uint16_t kShortLengthMask = 0x3F;
constexpr uint16_t kLongForm = 0x3F;
constexpr int kCodeShift = 6;
constexpr uint32_t kLongHeaderBytes = 6;
constexpr uint32_t kShortHeaderBytes = 2;
constexpr uint16_t kFirstReadVersion = 2;
constexpr uint16_t kFirstVersionWithReserved = 4;

struct RecordHeader {
    uint16_t code = 0;
    uint32_t headerBytes = 0;
    uint32_t bodyBytes = 0;
};

bool ReadRecordHeader(SolAmf0Reader& in, RecordHeader* header) {
    uint16_t word = 0;
    if (!in.ReadU16(&word)) return false;
    header->code = static_cast<uint16_t>(word >> kCodeShift);
    const uint16_t shortLength = word & kShortLengthMask;
    if (shortLength == kLongForm) {
        if (!in.ReadU32(&header->bodyBytes)) return false;
        header->headerBytes = kLongHeaderBytes;
    } else {
        header->bodyBytes = shortLength;
        header->headerBytes = kShortHeaderBytes;
    }
    return true;
}

// Opens a long-form record: six bytes reserved for its header, filled in by CloseRecord.
uint32_t OpenRecord(std::vector<uint8_t>& bytes) {
    const auto start = static_cast<uint32_t>(bytes.size());
    bytes.insert(bytes.end(), kLongHeaderBytes, 0);
    return start;
}

void CloseRecord(std::vector<uint8_t>& bytes, uint32_t start, uint32_t end, uint16_t code) {
    const uint16_t word = static_cast<uint16_t>((code << kCodeShift) | kLongForm);
    const uint32_t length = end - start - kLongHeaderBytes;
    bytes[start] = static_cast<uint8_t>(word >> 8);
    bytes[start + 1] = static_cast<uint8_t>(word);
    for (int i = 0; i < 4; ++i) bytes[start + 2 + i] = static_cast<uint8_t>(length >> (24 - 8 * i));
}

void PutShortText(SolAmf0Writer& out, const std::string& text) {
    out.PutU16(static_cast<uint16_t>(text.size()));
    out.PutBytes(text);
}

}  // namespace

bool SolFile::Write(const SolImage& image, std::vector<uint8_t>* out, bool* empty) {
    if (image.name.size() > kMaxNameBytes || image.longPathIdentity.size() > kMaxNameBytes) return false;
    for (const SolProperty& property : image.properties)
        if (property.name.size() > kMaxNameBytes) return false;
    std::vector<uint8_t> bytes;
    SolAmf0Writer writer(&bytes);
    const uint32_t main = OpenRecord(bytes);
    writer.PutBytes(std::string(reinterpret_cast<const char*>(kMagic), sizeof kMagic));
    writer.PutU16(kWrittenVersion);
    writer.PutU32(image.reserved);
    PutShortText(writer, image.name);
    writer.PutU32(image.leadWord);
    if (image.hasEncodedSection) bytes.insert(bytes.end(), image.encodedSection.begin(), image.encodedSection.end());
    for (const SolProperty& property : image.properties) {
        PutShortText(writer, property.name);
        writer.PutValue(property.value);
        writer.PutU8(property.state);
    }
    const auto mainEnd = static_cast<uint32_t>(bytes.size());
    CloseRecord(bytes, main, mainEnd, kMainRecord);
    if (!image.longPathIdentity.empty()) {
        const uint32_t identity = OpenRecord(bytes);
        PutShortText(writer, image.longPathIdentity);
        CloseRecord(bytes, identity, static_cast<uint32_t>(bytes.size()), kIdentityRecord);
    }
    if (empty != nullptr)
        *empty = image.properties.empty() && (!image.hasEncodedSection || image.encodedSection.empty());
    *out = std::move(bytes);
    return true;
}

SolFile::ReadResult SolFile::Read(const uint8_t* data, size_t size, const std::string& expectedName,
                                  bool scriptVmObject, SolImage* image, std::string* why) {
    *image = SolImage{};
    auto reject = [why](const char* reason) {
        if (why != nullptr) *why = reason;
        return kRejected;
    };
    if (size > kMaxFileBytes) return reject("file too large");
    if (size <= kMaxEmptyFileBytes) return kNoData;
    SolAmf0Reader file(data, size, 0);
    RecordHeader header;
    if (!ReadRecordHeader(file, &header)) return reject("truncated header");
    if (header.code != kMainRecord) {
        ZORVEL_ASSERT_FAILED();
        return reject("first record is not the main record");
    }
    const uint64_t end = uint64_t{header.headerBytes} + header.bodyBytes;
    if (end > size) return reject("main record runs past the end of the file");
    // Everything below reads inside the main record.
    SolAmf0Reader in(data, static_cast<size_t>(end), header.headerBytes);
    std::string magic;
    if (!in.ReadText(sizeof kMagic, &magic) || std::memcmp(magic.data(), kMagic, sizeof kMagic) != 0)
        return reject("no TCSO magic");
    if (!in.ReadU16(&image->formatVersion) || image->formatVersion < kFirstReadVersion ||
        image->formatVersion > kWrittenVersion)
        return reject("unsupported format version");
    if (image->formatVersion >= kFirstVersionWithReserved && !in.ReadU32(&image->reserved))
        return reject("truncated reserved word");
    if (!in.ReadShortText(&image->name)) return reject("truncated name");
    if (image->name.size() != expectedName.size() ||
        strncasecmp(image->name.data(), expectedName.data(), expectedName.size()) != 0)
        return kOtherName;
    if (in.AtEnd()) return kLoaded;
    if (!in.ReadU32(&image->leadWord)) {
        if (why != nullptr) *why = "truncated data section";
        return kLoaded;
    }
    if (scriptVmObject && image->leadWord == kObjectEncodingAmf3) {
        // The script VM decodes its own values; the bytes are bounded by the main record.
        image->hasEncodedSection = true;
        image->encodedSection.assign(data + in.position(), data + end);
        return kLoaded;
    }
    // The local copy of a remote object of an AMF3 connection keeps that object's AMF3 values.
    in.AcceptAmf3();
    while (!in.AtEnd()) {
        SolProperty property;
        uint8_t marker = 0;
        if (!in.ReadShortText(&property.name) || !in.PeekU8(&marker)) {
            if (why != nullptr) *why = "truncated property";
            break;
        }
        if (marker == SolValue::kObjectEnd) break;
        if (!in.ReadValue(&property.value) || !in.ReadU8(&property.state)) {
            if (why != nullptr) *why = "undecodable property value";
            break;
        }
        image->properties.push_back(std::move(property));
    }
    return kLoaded;
}

bool SolFile::BelongsTo(const uint8_t* data, size_t size, const std::string& identity) {
    if (size < 10 || size > kMaxFileBytes) return false;
    SolAmf0Reader in(data, size, 0);
    while (!in.AtEnd()) {
        const size_t start = in.position();
        RecordHeader header;
        if (!ReadRecordHeader(in, &header)) return false;
        const uint64_t next = uint64_t{start} + header.headerBytes + header.bodyBytes;
        if (header.code == kIdentityRecord) {
            std::string stored;
            if (!in.ReadShortText(&stored)) return false;
            if (stored.size() == identity.size() && strcasecmp(stored.c_str(), identity.c_str()) == 0) return true;
            ZORVEL_ASSERT_FAILED();
            return false;
        }
        if (next >= size) return false;
        in = SolAmf0Reader(data, size, static_cast<size_t>(next));
    }
    return false;
}
