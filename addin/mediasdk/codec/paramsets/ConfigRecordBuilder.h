#pragma once

#include <cstddef>
#include <cstdint>

namespace mediasdk {

// Builds an avcC or hvcC record body from in-band parameter sets. The builder keeps pointers,
// not copies: the bytes must stay valid until `write` returns.
class ConfigRecordBuilder {
public:
    void reset();
    // Each marks its slot present. A unit longer than a record's 16-bit length field can carry
    // leaves the slot absent, so no record is built from a cut unit.
    void setVideoParameterSet(const uint8_t* bytes, size_t length) { set(kVideoSlot, bytes, length); }
    void setSequenceParameterSet(const uint8_t* bytes, size_t length) { set(kSequenceSlot, bytes, length); }
    void setPictureParameterSet(const uint8_t* bytes, size_t length) { set(kPictureSlot, bytes, length); }

    // 0 unless an SPS and a PPS are set; the HEVC layout when a VPS is set, else the H.264 one.
    int32_t recordSize() const;
    // Writes the record; 0 (nothing written) when room is below its size.
    int32_t write(uint8_t* out, int32_t room) const;

private:
    enum Slot { kVideoSlot, kSequenceSlot, kPictureSlot, kSlotCount };
    struct Entry {
        uint8_t present = 0;
        uint16_t length = 0;
        const uint8_t* bytes = nullptr;
    };

    void set(Slot slot, const uint8_t* bytes, size_t length);
    // A byte of a unit; 0 past its end.
    uint8_t unitByte(Slot slot, int32_t index) const;
    int32_t writeAVC(uint8_t* out) const;
    int32_t writeHEVC(uint8_t* out) const;

    Entry m_slots[kSlotCount];
};

}  // namespace mediasdk
