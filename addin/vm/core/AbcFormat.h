#pragma once
// Codes of the ABC file format that the loader and the pool's lazy readers share. In a
// namespace of their own: the ABC writer's tools name the same codes alike.

#include <cstdint>

namespace abcformat {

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

enum MethodFlag : uint8_t {
    kMethodNeedActivation = 0x02,
    kMethodHasOptional = 0x08,
    kMethodNative = 0x20,
    kMethodHasParamNames = 0x80,
};

enum InstanceFlag : uint8_t {
    kInstanceSealed = 0x01,
    kInstanceFinal = 0x02,
    kInstanceInterface = 0x04,
    kInstanceProtectedNs = 0x08,
};

// The low four bits of a trait's kind byte; kinds 5 and above 6 are refused.
enum TraitKind : uint8_t {
    kTraitSlot = 0,
    kTraitMethod = 1,
    kTraitGetter = 2,
    kTraitSetter = 3,
    kTraitClass = 4,
    kTraitConst = 6,
};

// The high four bits of a trait's kind byte.
enum TraitAttribute : uint8_t {
    kAttrFinal = 0x10,
    kAttrOverride = 0x20,
    kAttrMetadata = 0x40,
};

}  // namespace abcformat
