#include "zvmglue/system/PrintJobLegacy.h"

#include "core/sdoactions/ActionPlayer.h"

bool LegacyPrintJobActive(CorePlayer* player) {
    auto* legacy = dynamic_cast<ActionPlayer*>(player);
    return legacy != nullptr && legacy->printJob != nullptr;
}
