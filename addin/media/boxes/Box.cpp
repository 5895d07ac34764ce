#include "media/boxes/Box.h"

#include <cstring>
#include <memory>

#include "media/boxes/Z4VException.h"

namespace vlnr::z4v {

namespace {

// The standard's mapping of a four-character type into a UUID: the type, then these 12 bytes.
constexpr uint8_t kMappedTypeTail[12] = {0x00, 0x11, 0x00, 0x10, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// After the checks every found or read header gets: clamped to its parent, and within the stream.
BoxHeader* CheckedHeader(ByteStream* stream, Box* parent, std::unique_ptr<BoxHeader> header) {
    if (parent != nullptr && parent->end() != 0 && parent->end() < header->end) {
        reportWarning(stream, true, kWarningChildOverrunsParent);
        header->end = parent->end();
    }
    if (header->end > stream->size()) {
        if (header->type != BoxType("mdat")) throwBoxErrorCode(kErrorBeyondEnd);
        reportWarning(stream, true, kWarningTruncatedMediaData);
    }
    return header.release();
}

}  // namespace

Box::Box(uint32_t type, ByteStream* stream, BoxAllocator* allocator)
    : m_allocator(allocator), m_type(type), m_stream(stream) {}

Box::Box(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator)
    : m_allocator(allocator), m_type(header.type), m_declaredSize(header.size), m_start(header.start),
      m_end(header.end), m_largesize(header.largesize), m_sizeToEnd(header.sizeToEnd),
      m_extendedType(header.extendedType), m_stream(stream), m_ownSize(header.size), m_size(header.size) {
    header.extendedType = nullptr;
}

Box::~Box() {
    for (Box* child : m_children) destroy(child);
    delete[] m_data;
    delete[] m_extendedType;
}

void Box::destroy(Box* box) {
    if (box == nullptr) return;
    BoxAllocator* allocator = box->m_allocator;
    if (allocator == nullptr) {
        delete box;
        return;
    }
    box->~Box();
    allocator->free(box);
}

void Box::writeHeader() {
    if (m_largesize) {
        m_stream->writeU32(1);
        m_stream->writeU32(m_type);
        m_stream->writeU64(m_size);
    } else {
        m_stream->writeU32(static_cast<uint32_t>(m_size));
        m_stream->writeU32(m_type);
    }
}

void Box::addChild(Box* child) {
    if (child == nullptr) return;
    child->setOffset(m_start + m_size);
    try {
        m_children.push_back(child);
    } catch (...) {
        destroy(child);
        throw;
    }
    m_size += child->m_end != 0 ? child->m_end - child->m_start : child->getSize();
}

void Box::appendReadChild(Box* child) {
    try {
        m_children.push_back(child);
    } catch (...) {
        destroy(child);
        throw;
    }
    m_size += child->m_end - child->m_start;
}

Box* Box::popChild() {
    if (m_children.empty()) return nullptr;
    Box* child = m_children.back();
    m_children.pop_back();
    return child;
}

uint64_t Box::remaining() const {
    const uint64_t at = m_stream->tell();
    return m_end > at ? m_end - at : 0;
}

void Box::setOffset(uint64_t offset) {
    if (m_end != 0) m_end = offset + (m_end - m_start);
    m_start = offset;
    uint64_t at = offset + getOwnSize();
    for (Box* child : m_children) {
        child->setOffset(at);
        at += child->getSize();
    }
}

uint64_t Box::write() {
    if (m_written) {
        rewrite();
    } else {
        m_stream->seek(static_cast<int64_t>(m_start), kFromStart);
        writeHeader();
        writeFields();
        m_written = true;
    }
    for (Box* child : m_children) child->write();
    if (m_largesize) {
        m_stream->seek(static_cast<int64_t>(m_start + 8), kFromStart);
        m_stream->writeU64(m_size);
    } else if (!m_children.empty()) {
        m_stream->seek(static_cast<int64_t>(m_start), kFromStart);
        m_stream->writeU32(static_cast<uint32_t>(m_size));
    }
    return m_size;
}

uint64_t Box::writeAtPosition() {
    if (m_written) {
        rewrite();
    } else {
        writeHeader();
        writeFields();
        m_written = true;
    }
    return m_size;
}

bool Box::validateChildren(Box*, bool) {
    uint32_t rows = 0;
    const ChildRule* rules = getChildRules(&rows);
    for (uint32_t r = 0; r < rows; ++r) {
        const ChildRule& rule = rules[r];
        size_t count = 0;
        for (Box* child : m_children) {
            if (rule.rule == ChildRule::kOneOfList) {
                for (const uint32_t* t = rule.types; t != nullptr && *t != 0; ++t) count += child->m_type == *t;
            } else {
                count += child->m_type == rule.type;
            }
        }
        switch (rule.rule) {
        case ChildRule::kExactlyOne:
        case ChildRule::kOneOfList:
            if (count != 1) return false;
            break;
        case ChildRule::kAtLeastOne:
            if (count == 0) return false;
            break;
        default: break;
        }
    }
    return true;
}

void Box::readChildren(Box* root, bool strict) {
    for (Box* child : m_children) readContent(child, root, strict);
}

void Box::readContent(Box* box, Box* root, bool strict) {
    if (strict && !box->validateChildren(root, strict)) throwBoxErrorCode(kErrorChildRules);
    box->m_stream->seek(static_cast<int64_t>(box->m_start + box->headerLength()), kFromStart);
    box->readVersionAndFlags();
    box->readFields();
    box->readChildren(root, strict);
    box->m_stream->seek(static_cast<int64_t>(box->m_end), kFromStart);
}

FullBox::FullBox(uint32_t type, uint8_t version, uint32_t flags, ByteStream* stream, BoxAllocator* allocator)
    : Box(type, stream, allocator), m_version(version), m_flags(flags & 0xFFFFFF) {
    m_ownSize = m_size = kFullHeaderSize;
}

FullBox::FullBox(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator) : Box(header, stream, allocator) {
    readVersionAndFlags();
}

void FullBox::readVersionAndFlags() {
    if (!m_stream->hasRemaining(4)) throwBoxErrorCode(kErrorVersionFlags);
    const uint32_t word = m_stream->readU32();
    m_version = static_cast<uint8_t>(word >> 24);
    m_flags = word & 0xFFFFFF;
}

void FullBox::writeHeader() {
    Box::writeHeader();
    m_stream->writeU32((uint32_t{m_version} << 24) | m_flags);
}

SkipBox::SkipBox(uint64_t size, ByteStream* stream, BoxAllocator* allocator) : Box(BoxType("skip"), stream, allocator) {
    m_ownSize = m_size = size < kHeaderSize ? kHeaderSize : size;
}

void SkipBox::writeFields() {
    if (m_filled != 0) return;
    static const uint8_t kZeros[4096] = {};
    for (uint64_t left = m_ownSize > kHeaderSize ? m_ownSize - kHeaderSize : 0; left > 0;) {
        const uint64_t n = left < sizeof kZeros ? left : sizeof kZeros;
        m_stream->write(kZeros, n);
        left -= n;
    }
    m_filled = 1;
}

void SkipBox::rewrite() {
    m_stream->seek(static_cast<int64_t>(m_start), kFromStart);
    writeHeader();
}

BoxHeader* readBoxHeader(ByteStream* stream, Box* parent) {
    if (!stream->hasRemaining(8)) {
        reportWarning(stream, stream->hasRemaining(1), kWarningStrayBytes);
        return nullptr;
    }
    auto header = std::make_unique<BoxHeader>();
    header->start = stream->tell();
    header->size = stream->readU32();
    header->type = stream->readU32();
    if (header->size == 1) {
        header->largesize = true;
        header->size = stream->readU64();
    } else if (header->size == 0) {
        header->sizeToEnd = true;
        header->size = stream->size() - header->start;
    }
    if (__builtin_add_overflow(header->start, header->size, &header->end)) return nullptr;
    // A size that does not cover its own header would never move the reading on.
    if (header->size < stream->tell() - header->start) throwBoxErrorCode(kErrorBeyondEnd);
    if (header->type == BoxType("uuid")) {
        header->extendedType = new uint8_t[16];
        stream->readExact(header->extendedType, 16);
        if (std::memcmp(header->extendedType + 4, kMappedTypeTail, sizeof kMappedTypeTail) == 0) {
            const uint8_t* t = header->extendedType;
            header->type = (uint32_t{t[0]} << 24) | (uint32_t{t[1]} << 16) | (uint32_t{t[2]} << 8) | t[3];
        }
    }
    return CheckedHeader(stream, parent, std::move(header));
}

BoxHeader* findBoxHeader(ByteStream* stream, uint32_t type) {
    for (;;) {
        if (!stream->hasRemaining(8)) {
            reportWarning(stream, stream->hasRemaining(1), kWarningStrayBytes);
            stream->seek(static_cast<int64_t>(stream->size()), kFromStart);
            return nullptr;
        }
        const uint64_t start = stream->tell();
        uint64_t size = stream->readU32();
        const uint32_t found = stream->readU32();
        bool largesize = false;
        if (size == 1) {
            size = stream->readU64();
            largesize = true;
        } else if (size == 0) {
            size = stream->size() - start;
        }
        uint64_t end = 0;
        if (__builtin_add_overflow(start, size, &end)) return nullptr;
        if (found == type || type == 0xFFFFFFFF) {
            auto header = std::make_unique<BoxHeader>();
            header->type = found;
            header->start = start;
            header->size = size;
            header->end = end;
            header->largesize = largesize;
            return CheckedHeader(stream, nullptr, std::move(header));
        }
        // A size below a header would never move on.
        if (size < 8) return nullptr;
        stream->seek(static_cast<int64_t>(end), kFromStart);
    }
}

}  // namespace vlnr::z4v
