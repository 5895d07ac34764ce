#pragma once

// An ABC file as the list of its fields, each named by its path ("method[2].flags",
// "body[0].code.length", "instance[1].trait[0].kind"). It is what the builder writes, and what
// raw edits work on: any field may take any value (a u30 of 2^30 or more, a count that lies), any
// bytes, or be removed, and the file may be cut anywhere.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum AbcEncoding : uint8_t {
    kEncU8,
    kEncU16,
    kEncU30,  // the variable-length 32-bit form of every u30 and of the integer pools
    kEncD64,
    kEncBytes,
};

struct AbcField {
    std::string path;
    AbcEncoding encoding;
    uint64_t value = 0;          // kEncU8 .. kEncD64 (a double's bits)
    std::vector<uint8_t> bytes;  // kEncBytes
};

// The 1- to 5-byte form of a 32-bit value (bits above 32 are dropped).
void appendVarU32(std::vector<uint8_t>& out, uint32_t value);

class AbcFields {
public:
    void add(std::string path, AbcEncoding encoding, uint64_t value);
    void addBytes(std::string path, std::vector<uint8_t> bytes);

    const std::vector<AbcField>& list() const { return m_fields; }
    bool has(std::string_view path) const;
    // The field of a path; std::out_of_range when there is none.
    AbcField& at(std::string_view path);

    // Raw edits.
    AbcFields& set(std::string_view path, uint64_t value);
    AbcFields& setBytes(std::string_view path, std::vector<uint8_t> bytes);
    AbcFields& remove(std::string_view path);
    AbcFields& insertBefore(std::string_view path, AbcField field);
    AbcFields& insertAfter(std::string_view path, AbcField field);
    // Drops everything from `keep` bytes into the field on.
    AbcFields& cutInside(std::string_view path, size_t keep);

    size_t offsetOf(std::string_view path) const;
    std::vector<uint8_t> encode(const AbcField& field) const;
    std::vector<uint8_t> bytes() const;

private:
    size_t indexOf(std::string_view path) const;

    std::vector<AbcField> m_fields;
};
