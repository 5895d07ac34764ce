#pragma once
// One list of the call descriptors of the run-time helpers that compiled code calls, each beside
// the function it must describe and the signature word that function's C++ type gives, so that a
// record built from the wrong function or with the wrong kinds is caught.
#include "vm/lir/HelperSignature.h"

#include <cstdint>
#include <span>

struct HelperDescriptorRow {
    const char* name;
    const HelperSignature* descriptor;
    const void* function;  // the function the descriptor must call
    uint32_t typeWord;     // its type's signature word, purity left out
};

// Every helper compiled code calls: the public records, and those each file keeps to itself.
std::span<const HelperDescriptorRow> helperDescriptorTable();
// The row of a descriptor; null when it has none.
const HelperDescriptorRow* helperDescriptorRow(const HelperSignature* descriptor);

// The word a helper of the function's type has, before its purity is set.
template <class R, class... A>
constexpr uint32_t helperTypeWord(R (*)(A...)) {
    return helperSignatureWord<R, A...>(false, kHelperConventionDefault);
}

// clang-format off
#define HELPER_ROW(record, function) \
    HelperDescriptorRow{#record, &record, reinterpret_cast<const void*>(&function), helperTypeWord(&function)}
// An indirect call's record: its entry point comes at run time; prototype is its type.
#define INDIRECT_HELPER_ROW(record, prototype) \
    HelperDescriptorRow{#record, &record, nullptr, helperTypeWord(static_cast<prototype>(nullptr))}

// Defines name() over the rows given, for a file's own records.
#define HELPER_ROWS(name, ...)                                        \
    std::span<const HelperDescriptorRow> name() {                     \
        static const HelperDescriptorRow rows[] = {__VA_ARGS__};      \
        return rows;                                                  \
    }

// The file-local records, listed beside them.
std::span<const HelperDescriptorRow> handlerHelperRows();    // LirTranslatorHandlers.cpp
std::span<const HelperDescriptorRow> osrHelperRows();        // LirTranslatorOsr.cpp
std::span<const HelperDescriptorRow> typeTestHelperRows();   // LirTranslatorTypeTests.cpp
std::span<const HelperDescriptorRow> invokerHelperRows();    // InvokerCompiler.cpp
std::span<const HelperDescriptorRow> xmlNamespaceHelperRows();  // LirTranslatorXmlNamespace.cpp
std::span<const HelperDescriptorRow> entryCheckHelperRows();    // LirTranslatorEntryChecks.cpp
std::span<const HelperDescriptorRow> lateCallHelperRows();      // LirTranslatorLateCalls.cpp
// clang-format on
