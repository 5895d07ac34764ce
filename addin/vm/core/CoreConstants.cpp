// The constant table's strings, made in a fixed order: interning keeps the first object made for
// each text, so the order decides which slots share objects.

#include "vm/core/CoreConstants.h"

#include <array>
#include <bit>

#include "vm/core/Namespace.h"
#include "vm/core/String.h"
#include "vm/core/ZvmCore.h"

namespace {

constexpr int32_t kFirstNamed = kConstructorString;
constexpr int32_t kLastNamed = kOSRString;

// Index 41 to 113; null for the NaN slot.
constexpr const char* kTexts[kLastNamed - kFirstNamed + 1] = {
    "constructor",
    "",
    "true",
    "false",
    "undefined",
    "null",
    "toString",
    "toLocaleString",
    "valueOf",
    "value",
    "length",
    "object",
    "xml",
    "function",
    "boolean",
    "void",
    "number",
    "string",
    "uri",
    "prefix",
    "global",
    "callee",
    "NeedsDxns",
    "Version",
    "<anonymous>",
    "littleEndian",
    "bigEndian",
    "parent",
    "attribute",
    "comment",
    "processing-instruction",
    "element",
    "text",
    "attributeAdded",
    "attributeRemoved",
    "attributeChanged",
    "nodeAdded",
    "nodeRemoved",
    "nodeChanged",
    "namespaceAdded",
    "namespaceRemoved",
    "namespaceSet",
    "nameSet",
    "textSet",
    "localName",
    "index",
    "input",
    "emptyCtor",
    "Math",
    "Number",
    "*",
    ":",
    "_",
    "http://www.w3.org/XML/1998/namespace",
    "0",
    "Class$",
    "Vector.<Number>",
    "Vector.<int>",
    "Vector.<uint>",
    "Vector.<*>",
    nullptr,
    "none",
    "new",
    "canstart",
    "starting",
    "running",
    "finishing",
    "terminated",
    "failed",
    "aborted",
    "exception",
    "ExecPolicy",
    "OSR",
};
static_assert(sizeof(kTexts) / sizeof(kTexts[0]) == 73);

// Creation order before the NaN atom.
constexpr int32_t kFirstRun[] = {41, 45, 46, 43, 44, 47, 48, 49, 50, 51, 52, 55, 56, 57, 58, 53, 54, 61, 62, 59, 60};

constexpr std::array<char, ZvmCore::kCachedChars> makeAscii() {
    std::array<char, ZvmCore::kCachedChars> chars{};
    for (int i = 0; i < ZvmCore::kCachedChars; ++i) chars[static_cast<size_t>(i)] = static_cast<char>(i);
    return chars;
}
constexpr std::array<char, ZvmCore::kCachedChars> kAscii = makeAscii();

}  // namespace

const char* coreConstantText(int32_t index) {
    if (index < kFirstNamed || index > kLastNamed) return nullptr;
    return kTexts[index - kFirstNamed];
}

void ZvmCore::setConstantString(int32_t index, String* s) {
    if (s != nullptr) s->incrementRef();
    auto* old = reinterpret_cast<String*>(m_constants[index]);
    m_constants[index] = reinterpret_cast<uintptr_t>(s);
    if (old != nullptr) old->decrementRef();
}

void ZvmCore::initConstants() {
    auto named = [this](int32_t index) { setConstantString(index, internConstantString(coreConstantText(index))); };
    for (int32_t index : kFirstRun) named(index);
    m_constants[kNaNAtomSlot] = doubleToAtom(std::bit_cast<double>(kUndefinedNaNBits));
    named(kNeedsDxnsString);
    named(kVersionString);
    // Compared by text only: a script name "<anonymous>" is not the engine's marker.
    setConstantString(kAnonymousString, newConstantString(coreConstantText(kAnonymousString)));
    for (int32_t index = kLittleEndianString; index <= kVectorAnyString; ++index) named(index);
    named(kExecPolicyString);
    named(kOSRString);
    for (int32_t c = 0; c < kCachedChars; ++c) {
        String* one = String::createLatin1(this, &kAscii[static_cast<size_t>(c)], 1, String::k8, false);
        setConstantString(kFirstCharSlot + c, internString(one));
    }
    for (int32_t index = kStateNoneString; index <= kStateExceptionString; ++index) named(index);
    setConstantString(kFalseStringSlot, constantString(kFalseString));
    setConstantString(kTrueStringSlot, constantString(kTrueString));
    // From here on, creation hands out the cached empty and one-character strings.
    setConstantString(kEmptyString, internString(newConstantString("")));

    Namespace* ns = newNamespaceWithPrefixRule(emptyString(), 0, apiVersion(0));
    ns = internNamespace(ns);
    ns->incrementRef();
    m_constants[kPublicNamespaceSlot] = reinterpret_cast<uintptr_t>(ns);
}

void ZvmCore::releaseConstants() {
    for (int32_t c = kCachedChars - 1; c >= 0; --c) setConstantString(kFirstCharSlot + c, nullptr);
    for (int32_t index = kLastNamed; index >= kFirstNamed; --index) {
        if (index != kNaNAtomSlot) setConstantString(index, nullptr);
    }
    if (auto* ns = publicNamespace()) {
        m_constants[kPublicNamespaceSlot] = 0;
        ns->decrementRef();
    }
    setConstantString(kFalseStringSlot, nullptr);
    setConstantString(kTrueStringSlot, nullptr);
}
