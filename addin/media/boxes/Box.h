#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "media/boxes/ByteStream.h"

namespace vlnr::z4v {

constexpr uint32_t BoxType(const char (&c)[5]) {
    return (uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) | (uint32_t(uint8_t(c[2])) << 8) |
           uint32_t(uint8_t(c[3]));
}

// A float as a fixed-point field (scale 65536 for 16.16, 256 for 8.8), truncated toward zero and
// held to the field's range.
inline uint32_t fixedPoint(float value, float scale) {
    const double scaled = double(value) * scale;
    if (!(scaled > 0)) return scaled <= -2147483648.0 ? 0x80000000u : uint32_t(int32_t(scaled));
    return scaled >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(scaled);
}

// Memory of boxes and their tables; null means operator new and delete.
class BoxAllocator {
public:
    virtual ~BoxAllocator() = default;
    virtual void* allocate(size_t size) = 0;
    virtual void free(void* pointer) = 0;
};

// A header as read from a stream.
struct BoxHeader {
    uint32_t type = 0;
    uint64_t size = 0;
    uint64_t start = 0;
    uint64_t end = 0;
    bool largesize = false;
    bool sizeToEnd = false;
    uint8_t* extendedType = nullptr;  // 16 bytes, owned until a box takes it

    BoxHeader() = default;
    ~BoxHeader() { delete[] extendedType; }
    BoxHeader(const BoxHeader&) = delete;
    BoxHeader& operator=(const BoxHeader&) = delete;
};

// A row of a class's table of required children.
struct ChildRule {
    enum Rule : uint32_t { kExactlyOne = 0, kAtLeastOne = 1, kOneOfList = 2 };
    uint32_t type;
    uint32_t rule;
    const uint32_t* types;  // zero-terminated, for kOneOfList
};

// The base of every box: header, own fields and owned children laid out after them.
class Box {
public:
    static constexpr uint64_t kHeaderSize = 8;

    // A box for writing.
    Box(uint32_t type, ByteStream* stream, BoxAllocator* allocator);
    // A box read from a file; takes over the header's extended type.
    Box(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator);
    virtual ~Box();
    Box(const Box&) = delete;
    Box& operator=(const Box&) = delete;

    virtual void writeHeader();
    virtual uint64_t getOwnSize() { return m_ownSize; }
    virtual uint64_t getSize() { return m_size; }
    virtual uint64_t getPayloadSize() { return m_ownSize - headerLength(); }
    virtual void addChild(Box* child);
    virtual uint64_t write();
    virtual void writeFields() {}
    virtual void rewrite() {}
    virtual void readVersionAndFlags() {}
    virtual void readFields() {}
    virtual bool validateChildren(Box* root, bool strict);
    virtual const ChildRule* getChildRules(uint32_t* count) {
        *count = 0;
        return nullptr;
    }
    virtual Box* getChild(size_t index) { return index < m_children.size() ? m_children[index] : nullptr; }
    virtual void resetSize() { m_ownSize = m_size = kHeaderSize; }
    virtual void readChildren(Box* root, bool strict);

    void setOffset(uint64_t offset);
    // Reads one box's content; root is the file's RootBox (or null), handed on to every descendant.
    static void readContent(Box* box, Box* root, bool strict);
    uint64_t writeAtPosition();
    // Destroys a box made by the factory or a writer, returning its storage.
    static void destroy(Box* box);

    uint64_t headerLength() const { return kHeaderSize + (m_largesize ? 8 : 0) + (m_extendedType ? 16 : 0); }
    uint32_t type() const { return m_type; }
    uint64_t start() const { return m_start; }
    uint64_t end() const { return m_end; }
    uint64_t declaredSize() const { return m_declaredSize; }
    bool largesize() const { return m_largesize; }
    bool sizeToEnd() const { return m_sizeToEnd; }
    const uint8_t* extendedType() const { return m_extendedType; }
    size_t childCount() const { return m_children.size(); }
    ByteStream* stream() const { return m_stream; }
    BoxAllocator* allocator() const { return m_allocator; }
    // The 64-bit size field makes the header 8 bytes longer.
    void setSizes(uint64_t ownSize, uint64_t size) {
        m_ownSize = ownSize;
        m_size = size;
    }
    bool written() const { return m_written; }
    // Takes a child read from the file at its own offset (no layout), growing size by its extent.
    void appendReadChild(Box* child);
    // Takes the last child off the list without destroying it.
    Box* popChild();
    void setLargesize(bool on) {
        if (on == m_largesize) return;
        m_largesize = on;
        m_ownSize = on ? m_ownSize + 8 : m_ownSize - 8;
        m_size = on ? m_size + 8 : m_size - 8;
    }

protected:
    // Bytes between the stream position and the box's end.
    uint64_t remaining() const;
    // Containers read from a file: their children start right after the header.
    void resetToHeader(uint64_t fields = 0) { m_ownSize = m_size = headerLength() + fields; }

    BoxAllocator* m_allocator;
    uint32_t m_type;
    uint64_t m_declaredSize = 0;
    uint64_t m_start = 0;
    uint64_t m_end = 0;
    bool m_largesize = false;
    bool m_sizeToEnd = false;
    uint8_t* m_extendedType = nullptr;
    std::vector<Box*> m_children;
    ByteStream* m_stream;
    uint64_t m_ownSize = kHeaderSize;
    uint64_t m_size = kHeaderSize;
    bool m_written = false;
    uint8_t* m_data = nullptr;
};

// The standard's FullBox: a version byte and 24 bits of flags after the header.
class FullBox : public Box {
public:
    static constexpr uint64_t kFullHeaderSize = 12;

    FullBox(uint32_t type, uint8_t version, uint32_t flags, ByteStream* stream, BoxAllocator* allocator);
    // Reads the version and flags at once, so that subclasses can size themselves by version.
    FullBox(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator);

    void writeHeader() override;
    uint64_t getPayloadSize() override { return m_ownSize - kFullHeaderSize; }
    void readVersionAndFlags() override;
    void resetSize() override { m_ownSize = m_size = kFullHeaderSize; }

    uint8_t version() const { return m_version; }
    uint32_t flags() const { return m_flags; }

protected:
    uint8_t m_version = 0;
    uint32_t m_flags = 0;
};

// Reserved room: zero bytes after its header, written once.
class SkipBox : public Box {
public:
    SkipBox(uint64_t size, ByteStream* stream, BoxAllocator* allocator);
    SkipBox(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator) : Box(header, stream, allocator) {}

    void writeFields() override;
    void rewrite() override;

private:
    uint32_t m_filled = 0;
};

// Makes a box (or any object the box library owns) through the allocator; its storage is returned
// when the constructor fails.
template <typename T, typename... Args>
T* makeBox(BoxAllocator* allocator, Args&&... args) {
    if (allocator == nullptr) return new T(std::forward<Args>(args)...);
    void* storage = allocator->allocate(sizeof(T));
    if (storage == nullptr) throw std::bad_alloc();
    try {
        return new (storage) T(std::forward<Args>(args)...);
    } catch (...) {
        allocator->free(storage);
        throw;
    }
}

// The header at the stream's position (parent may be null); null when no header is there.
BoxHeader* readBoxHeader(ByteStream* stream, Box* parent);
// Scans from the position for a box of the type (all bits set: any type).
BoxHeader* findBoxHeader(ByteStream* stream, uint32_t type);

}  // namespace vlnr::z4v
