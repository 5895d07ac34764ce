// The atom operations' number conversions, on the VM's number code.
#include "vm/core/AtomNumberText.h"

#include "vm/core/NumberUtils.h"
#include "vm/core/String.h"

static_assert(kAtomNumberTextCapacity >= NumberUtils::kDoubleTextCapacity);

int32_t atomFormatDouble(double value, uint32_t compatFlags, char* text) {
    return NumberUtils::formatDouble(value, NumberUtils::kModeToString, 15, compatFlags, text);
}

double atomStringToNumber(const String* s, uint32_t compatFlags) {
    if (s->is8Bit()) {
        return NumberUtils::convertStringToNumber(reinterpret_cast<const char*>(s->chars8()), s->length(), compatFlags);
    }
    return NumberUtils::convertStringToNumber(s->chars16(), s->length(), compatFlags);
}
