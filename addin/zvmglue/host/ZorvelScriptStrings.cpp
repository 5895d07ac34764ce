// The runtime strings' copies of script VM strings. They live with the script host because the
// runtime's core stands below the VM and cannot see its strings.
#include <cstring>

#include "core/StringRoutines.h"
#include "core/ZorvelFileString.h"
#include "core/ZorvelString.h"
#include "core/ZorvelString16.h"
#include "core/ZorvelString16Heap.h"
#include "platform/PlayerTrace.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"

namespace {

constexpr char kNullPathMessage[] = "It is never legal to pass null string pointer to ZorvelFileString\n";

}  // namespace

ZorvelString::ZorvelString(String* scriptString) {
    StringUtf8Buffer text(scriptString);
    Set(text.c_str(), -1);
}

char* StrDupFromScriptString(String* scriptString) {
    if (scriptString == nullptr) return nullptr;
    StringUtf8Buffer text(scriptString);
    return StrNDup(text.c_str(), static_cast<size_t>(text.length()));
}

ZorvelString16* ZorvelString16::FromScriptString(ZorvelString16Heap& heap, String* scriptString) {
    if (scriptString == nullptr || scriptString->length() == 0) return Empty(heap);
    StringUtf16Buffer units(scriptString);
    return NewUnits(heap.gc(), units.c_str(), units.length(), false);
}

ZorvelFileString::ZorvelFileString(String* scriptString) : ZorvelFileString() {
    if (scriptString == nullptr) {
        PlayerTrace("%s", kNullPathMessage);
        return;
    }
    if (scriptString->length() == 0) return;
    m_utf8 = StrDupFromScriptString(scriptString);
}
