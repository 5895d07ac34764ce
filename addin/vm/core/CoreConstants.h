#pragma once
// Indexes of the engine's constant table: the strings, types and objects the VM compares by
// identity. The table is filled by the engine's constructor (CoreConstants.cpp).

#include <cstdint>

// The quiet NaN the engine gives for undefined and keeps in its NaN atom: one bit pattern for
// both, so that a NaN written out as bytes reads the same whichever way it was made.
constexpr uint64_t kUndefinedNaNBits = 0x7FFFFFFFE0000000ull;

enum CoreConstant : int32_t {
    kFalseStringSlot = 0,
    kTrueStringSlot = 1,
    // Builtin type slots: the instance types by their builtin type code (slot = code + 1), then
    // the class types.
    kFirstTypeSlot = 2,
    kFunctionITraitsSlot = 7,
    kObjectCTraitsSlot = 27,
    kClassCTraitsSlot = 28,
    kLastTypeSlot = 35,
    kBuiltinPoolSlot = 36,
    kBuiltinDomainSlot = 37,
    kDefaultCompatSlot = 38,
    kPublicNamespaceSlot = 39,
    kPublicNamespacesSlot = 40,

    kConstructorString = 41,
    kEmptyString = 42,
    kTrueString = 43,
    kFalseString = 44,
    kUndefinedString = 45,
    kNullString = 46,
    kToStringString = 47,
    kToLocaleStringString = 48,
    kValueOfString = 49,
    kValueString = 50,
    kLengthString = 51,
    kObjectString = 52,
    kXmlString = 53,
    kFunctionString = 54,
    kBooleanString = 55,
    kVoidString = 56,
    kNumberString = 57,
    kStringString = 58,
    kUriString = 59,
    kPrefixString = 60,
    kGlobalString = 61,
    kCalleeString = 62,
    kNeedsDxnsString = 63,
    kVersionString = 64,
    kAnonymousString = 65,
    kLittleEndianString = 66,
    kBigEndianString = 67,
    kParentString = 68,
    kAttributeString = 69,
    kCommentString = 70,
    kProcessingInstructionString = 71,
    kElementString = 72,
    kTextString = 73,
    kTextSetString = 84,
    kLocalNameString = 85,
    kMathString = 89,
    kNumberClassString = 90,
    kAsteriskString = 91,
    kColonString = 92,
    kUnderscoreString = 93,
    kXmlNamespaceUriString = 94,
    kZeroString = 95,
    kClassDollarString = 96,
    kVectorNumberString = 97,
    kVectorAnyString = 100,
    kNaNAtomSlot = 101,
    // Worker states.
    kStateNoneString = 102,
    kStateNewString = 103,
    kStateTerminatedString = 108,
    kStateExceptionString = 111,
    kExecPolicyString = 112,
    kOSRString = 113,
    kFirstCharSlot = 114,
    kConstantCount = 242,
};

// The text of a named string slot (41 to 113, except the NaN slot and the empty string).
const char* coreConstantText(int32_t index);
