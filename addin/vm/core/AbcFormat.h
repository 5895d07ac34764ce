#pragma once
// Codes of the ABC file format that the loader and the pool's lazy readers share.

#include <cstdint>

enum AbcNamespaceKindByte : uint8_t {
    kNsPrivate = 0x05,
    kNsNamespace = 0x08,
    kNsPackage = 0x16,
    kNsPackageInternal = 0x17,
    kNsProtected = 0x18,
    kNsExplicit = 0x19,
    kNsStaticProtected = 0x1A,
};

// In each pair the second is the attribute form of the first.
enum AbcMultinameKindByte : uint8_t {
    kMnQName = 0x07,
    kMnQNameA = 0x0D,
    kMnRTQName = 0x0F,
    kMnRTQNameA = 0x10,
    kMnRTQNameL = 0x11,
    kMnRTQNameLA = 0x12,
    kMnMultiname = 0x09,
    kMnMultinameA = 0x0E,
    kMnMultinameL = 0x1B,
    kMnMultinameLA = 0x1C,
    kMnTypeName = 0x1D,
};
