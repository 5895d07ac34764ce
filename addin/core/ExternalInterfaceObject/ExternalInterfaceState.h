#pragma once

#include "core/ExternalInterfaceObject/ExternalCallbackTable.h"

// A player's external-interface record, made on first use: whether the support script went to
// the host, and the callbacks its movies registered (with the ones they replaced).
struct ExternalInterfaceState {
    bool scriptInjected = false;
    ExternalCallbackTable callbacks;
};
