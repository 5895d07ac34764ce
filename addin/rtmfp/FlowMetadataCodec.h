#pragma once

#include "rtmfp/FlowMetadata.h"

// Turns flow metadata into the bytes of a flow's first User Data chunk and back: "TC" stream
// flows, the NetGroup connection flows (with the group flag) and "GR" group flows.
class FlowMetadataCodec : public RtmfpObject {
public:
    explicit FlowMetadataCodec(bool groups) : m_groups(groups ? 1 : 0) {}
    ~FlowMetadataCodec() override = default;

    // An allocation of exactly the encoded length, freed with RtmfpFree.
    virtual bool encode(const FlowMetadata* item, uint8_t** bytes, uint32_t* length);
    // A new item; bytes after the recognised fields are ignored.
    virtual bool decode(const uint8_t* bytes, uint32_t length, FlowMetadata** item);
    virtual void releaseItem(FlowMetadata* item);
    virtual bool groupFlowKind(const FlowMetadata* item, uint64_t* kind);
    virtual bool makeGroupFlowItem(uint64_t kind, FlowMetadata** item);

private:
    uint32_t m_groups;
};
