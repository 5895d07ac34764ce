// parseInt and parseFloat over the number code's parsers, on the string's own width.
#include <limits>

#include "vm/core/GlobalFunctions.h"
#include "vm/core/NumberUtils.h"
#include "vm/core/String.h"
#include "vm/core/ZvmCore.h"

double GlobalFunctions::parseInt(ZvmCore* core, String* s, int32_t radix) {
    if (s == nullptr) s = core->newConstantString("null");
    if (s->is8Bit()) {
        return NumberUtils::parseIntegral(reinterpret_cast<const char*>(s->chars8()), s->length(), radix, false);
    }
    return NumberUtils::parseIntegral(s->chars16(), s->length(), radix, false);
}

double GlobalFunctions::parseFloat(ZvmCore* core, String* s) {
    if (s == nullptr) s = core->newConstantString("null");
    const uint32_t flags = core->currentBugCompatibility().word0;
    double value = 0;
    bool parsed = s->is8Bit() ? NumberUtils::parseDecimal(reinterpret_cast<const char*>(s->chars8()), s->length(),
                                                          &value, false, flags)
                              : NumberUtils::parseDecimal(s->chars16(), s->length(), &value, false, flags);
    return parsed ? value : std::numeric_limits<double>::quiet_NaN();
}
