#include "zvmglue/system/PrintJobLegacy.h"

#include "core/sdoactions/ActionPlayer.h"
#include "core/sdoactions/NativePrintJob.h"

bool LegacyPrintJobActive(CorePlayer* player) {
    auto* legacy = dynamic_cast<ActionPlayer*>(player);
    return legacy != nullptr && legacy->printJob != nullptr;
}

bool MarkLegacyPrintJobBridged(CorePlayer* player) { return MarkPrintJobBridged(dynamic_cast<ActionPlayer*>(player)); }

void EndBridgedPrintJob(CorePlayer* player) {
    auto* legacy = dynamic_cast<ActionPlayer*>(player);
    if (legacy != nullptr && legacy->printJob != nullptr && legacy->printJob->bridgeMark)
        PrintJobComplete(legacy, false);
}
