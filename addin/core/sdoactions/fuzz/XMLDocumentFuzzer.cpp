// Parses arbitrary bytes as the text of an XML document (the first byte picks the content
// version), then writes it back: parsing ends with a status, never a read out of range.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/NativeXMLObject.h"
#include "platform/PlayerTrace.h"

// Every interpreter traces the start of its global object's build: kept off standard error, which
// would otherwise take one line per input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SetPlayerTraceObserver([](const char*) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 16)) return 0;
    ActionInterpreter in;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    // The parser reads NUL-terminated text: the document ends at the first NUL.
    text = text.c_str();
    XMLDocumentData* doc = XMLNewDocument(&in, text);
    if (doc->status > 0) __builtin_trap();
    (void)XMLToString(&in, doc);
    return 0;
}
