#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/sharedobject/SolValue.h"

// One property of a stored shared object: its name, its value and its synchronisation state.
struct SolProperty {
    std::string name;
    std::shared_ptr<SolValue> value;  // never null once read; null is written as AMF0 null
    uint8_t state = 0;
};

// What one shared-object file holds.
struct SolImage {
    uint16_t formatVersion = 4;
    uint32_t reserved = 0;
    std::string name;
    // The data section's first word: the version number of a legacy object, the object encoding
    // of a script-VM object.
    uint32_t leadWord = 0;
    std::vector<SolProperty> properties;
    // The property entries of a script-VM object's AMF3 section, kept as the bytes its encoder
    // wrote (with `hasEncodedSection`): the script VM reads and writes them itself.
    bool hasEncodedSection = false;
    std::vector<uint8_t> encodedSection;
    // Set only for files stored under a shortened name.
    std::string longPathIdentity;
};

// The shared-object file format: records with 2- or 6-byte headers, big-endian, the main record
// first ("TCSO", format version, name, data section of AMF0 property entries) and an optional
// identity record.
class SolFile {
public:
    static constexpr uint16_t kMainRecord = 2;
    static constexpr uint16_t kIdentityRecord = 3;
    static constexpr uint16_t kWrittenVersion = 4;
    static constexpr uint32_t kObjectEncodingAmf3 = 3;
    // Files up to this size hold no data and are not checked.
    static constexpr size_t kMaxEmptyFileBytes = 9;
    // Larger files are refused unread: no storage limit reaches this.
    static constexpr size_t kMaxFileBytes = 64u << 20;
    static constexpr size_t kMaxNameBytes = 0xFFFF;

    enum ReadResult : int32_t {
        kLoaded = 0,
        kNoData = 1,     // 9 bytes or fewer
        kOtherName = 2,  // a valid file of another object: counts as read, changes nothing
        kRejected = 3,
    };

    // The file's bytes, and whether no property was written. False (nothing written) when a name
    // is longer than its 16-bit length can say.
    static bool Write(const SolImage& image, std::vector<uint8_t>* out, bool* empty);
    // `expectedName` is compared without regard to ASCII case. `scriptVmObject`: the lead word is
    // an object encoding, not a version, and an AMF3 section is handed back as its bytes. A property entry that does
    // not decode ends the section: what came before it is kept and `*why` says what stopped it.
    static ReadResult Read(const uint8_t* data, size_t size, const std::string& expectedName, bool scriptVmObject,
                           SolImage* image, std::string* why);
    // Whether the file's records hold an identity record with that identity (ASCII case ignored).
    static bool BelongsTo(const uint8_t* data, size_t size, const std::string& identity);
};
