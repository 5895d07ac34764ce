#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Reads the text, URL and comment frames of an ID3 version 2 tag (major versions 2 to 4; version 2
// tags are measured but give no frames). Every size is held to the bytes present and to fixed
// maxima: a tag or frame that claims more is damaged and reading ends there.
class Id3Reader {
public:
    // The largest tag, and the largest frame body once inflated, that is read.
    static constexpr int32_t kMaxTagSize = 16 << 20;
    static constexpr int32_t kMaxFrameSize = 16 << 20;
    static constexpr int32_t kHeaderSize = 10;

    // The tag's size with its header, or -1 for data that does not start with a tag this reader
    // takes. A tag longer than the data is still measured (the caller may collect the rest); its
    // frames are read from the bytes given.
    int32_t ReadHeader(const uint8_t* data, int32_t length);
    // The next text ("T..."), URL ("W...") or comment ("COMM") frame: its id and its text as
    // UTF-8 (for user-defined frames "TXXX"/"WXXX" and comments, the value after the
    // description, which goes to description when given). False at the end of the tag.
    bool NextFrame(std::string* id, std::string* text, std::string* description = nullptr);
    // A big-endian integer of 1 to 4 bytes, and raw bytes, from the read position; with unsync set
    // a 0x00 that follows 0xFF is dropped. False (nothing read) past the end of the tag.
    bool ReadInt(int32_t count, bool unsync, uint32_t* out);
    bool ReadBytes(int32_t count, uint8_t* destination, bool unsync);

    int32_t MajorVersion() const { return m_version; }
    int32_t TagSize() const { return m_tagSize; }

private:
    bool ReadSyncsafe(uint32_t* out);
    bool ReadByte(bool unsync, uint8_t* out);
    void Decode(const uint8_t* text, size_t length, int32_t encoding, size_t* consumed, std::string* out);

    std::vector<uint8_t> m_tag;  // the frames' bytes present, whole-tag unsynchronisation undone for version 3
    size_t m_pos = 0;
    int32_t m_tagSize = -1;
    int32_t m_version = 4;
    uint8_t m_previous = 0;
    bool m_unsync = false;
    bool m_ended = true;
};

// Undoes unsynchronisation: every 0x00 that follows 0xFF is dropped.
std::vector<uint8_t> Id3Resync(const uint8_t* data, size_t length);
