#pragma once
// Codes of the ABC file format, shared by the VM's loader and the pool's lazy readers and by the
// ABC writer's tools. In a namespace of their own: the VM names other things alike.

#include <cstdint>

namespace abcformat {

enum AbcVersion : uint16_t {
    kAbcMinor46 = 16,
    kAbcMajor46 = 46,
    kAbcMinor47 = 12,
    kAbcMajor47 = 47,
};

enum AbcNamespaceKind : uint8_t {
    kNsNamespace = 0x08,
    kNsPackage = 0x16,
    kNsPackageInternal = 0x17,
    kNsProtected = 0x18,
    kNsExplicit = 0x19,
    kNsStaticProtected = 0x1A,
    kNsPrivate = 0x05,
};

enum AbcMultinameKind : uint8_t {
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

enum AbcTraitKind : uint8_t {
    kTraitSlot = 0,
    kTraitMethod = 1,
    kTraitGetter = 2,
    kTraitSetter = 3,
    kTraitClass = 4,
    kTraitFunction = 5,  // refused by the loader, as kinds above 6 are
    kTraitConst = 6,
};

enum AbcTraitAttribute : uint8_t {
    kTraitFinal = 0x10,
    kTraitOverride = 0x20,
    kTraitHasMetadata = 0x40,
};

enum AbcMethodFlag : uint8_t {
    kMethodNeedArguments = 0x01,
    kMethodNeedActivation = 0x02,
    kMethodNeedRest = 0x04,
    kMethodHasOptional = 0x08,
    kMethodIgnoreRest = 0x10,
    kMethodNative = 0x20,
    kMethodSetDxns = 0x40,
    kMethodHasParamNames = 0x80,
};

enum AbcInstanceFlag : uint8_t {
    kInstanceSealed = 0x01,
    kInstanceFinal = 0x02,
    kInstanceInterface = 0x04,
    kInstanceProtectedNs = 0x08,
};

// Kinds of a constant value (optional parameters, slot and constant traits); namespace values
// use the namespace kinds.
enum AbcValueKind : uint8_t {
    kValueUndefined = 0x00,
    kValueUtf8 = 0x01,
    kValueInt = 0x03,
    kValueUInt = 0x04,
    kValueDouble = 0x06,
    kValueFalse = 0x0A,
    kValueTrue = 0x0B,
    kValueNull = 0x0C,
};

// Multinames with a run-time namespace, a run-time name, or both.
inline uint32_t multinameRuntimeParts(uint8_t kind) {
    switch (kind) {
    case kMnRTQName:
    case kMnRTQNameA:
    case kMnMultinameL:
    case kMnMultinameLA: return 1;
    case kMnRTQNameL:
    case kMnRTQNameLA: return 2;
    default: return 0;
    }
}

inline bool isNamespaceKind(uint8_t kind) {
    return kind == kNsNamespace || kind == kNsPrivate || (kind >= kNsPackage && kind <= kNsStaticProtected);
}

}  // namespace abcformat
