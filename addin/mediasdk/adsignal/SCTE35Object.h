#pragma once

#include "mediasdk/adsignal/SectionBitReader.h"
#include "mediasdk/sdk/KSDKHashTable.h"
#include "mediasdk/sdk/KSDKObjectList.h"
#include "mediasdk/sdk/KSDKValueList.h"

namespace mediasdk {

// A decoded SCTE-35 splice_info_section: a tree of named fields, lists and byte lists that
// mirrors the section's syntax. Built and parsed once, then only read; getters hand out their
// container with one reference, or null for a name of another kind or a container never filled.
// No CRC is checked and encrypted sections are not decrypted: their fields are kept as read.
// The decoded tree's maps from syntax names to values, lists or further maps.
template <typename V>
using SdkKeyedMap = KSDKHashTable<V>;
// The field table of a decoded section: syntax element names to their values.
using SdkFieldTable = SdkKeyedMap<int64_t>;

namespace scte35 {
using F = SdkFieldTable;
using L = SdkObjectList<F>;
using M = SdkKeyedMap<F*>;
using LM = SdkKeyedMap<L*>;
using ML = SdkObjectList<M>;
using MLM = SdkKeyedMap<ML*>;
using LML = SdkObjectList<LM>;
using LMLM = SdkKeyedMap<LML*>;
using B = KSDKByteArray;
}  // namespace scte35

class SCTE35Object final : public KSDKCounted<KSDKWithUserData<KSDKFullObject>>, public SectionBitReader {
public:
    // Takes over the caller's reference to the bytes.
    explicit SCTE35Object(KSDKByteArray* bytes) : SectionBitReader(bytes) {}

    void parse() override;

    scte35::F* getSectionFields() const;
    scte35::L* getTableList(const char* name) const;
    scte35::F* getFieldTable(const char* name) const;
    scte35::B* getByteList(const char* name) const;
    scte35::M* getTableMap(const char* name) const;
    scte35::LM* getListMap(const char* name) const;
    scte35::MLM* getTableMapListMap(const char* name) const;
    scte35::LMLM* getListMapListMap(const char* name) const;

    int32_t queryInterface(int32_t id, void** out) override {
        const bool answers =
            id == kIdSCTE35Object || id == kIdSCTE35ObjectClass || id == kIdUserDataObject || id == kIdCountedObject;
        return answerFull(id, out, answers);
    }
    int32_t interfaceId() const override { return kIdSCTE35Object; }

private:
    void put(scte35::F* table, const char* name, int bits) { table->put(name, readBits(bits)); }
    SdkRef<scte35::F> readSpliceTime();
    SdkRef<scte35::F> readBreakDuration();
    void readSpliceInsert();
    void readSpliceSchedule();
    void readTimeSignal();
    void readPrivateCommand();
    // False when the tag at the position is none the section parser knows: parsing then ends.
    bool readDescriptor(scte35::L* list);
    void readSegmentationDescriptor(scte35::F* table);
    SdkRef<scte35::B> readByteList(int64_t count);

    // Kept from the header.
    int64_t m_sectionLength = 0;
    int64_t m_spliceCommandLength = 0;
    int64_t m_spliceCommandType = 0;
    int64_t m_descriptorLoopLength = 0;
    int64_t m_encryptedPacket = 0;

    SdkRef<scte35::B> m_alignmentStuffing;
    SdkRef<scte35::B> m_segmentationUpid;
    SdkRef<scte35::B> m_privateBytes;
    SdkRef<scte35::F> m_section;
    SdkRef<scte35::F> m_timeSignal;
    SdkRef<scte35::F> m_privateCommand;
    SdkRef<scte35::F> m_components;
    SdkRef<scte35::F> m_spliceTime;
    SdkRef<scte35::F> m_spliceCount;
    SdkRef<scte35::F> m_spliceInsert;
    SdkRef<scte35::L> m_descriptors;
    SdkRef<scte35::M> m_spliceInsertMap;
    SdkRef<scte35::LM> m_scheduleListMap;
    SdkRef<scte35::LM> m_spliceInsertListMap;
    SdkRef<scte35::MLM> m_spliceInsertTableMapListMap;
    SdkRef<scte35::MLM> m_scheduleTableMapListMap;
    SdkRef<scte35::LMLM> m_scheduleListMapListMap;
};

}  // namespace mediasdk
