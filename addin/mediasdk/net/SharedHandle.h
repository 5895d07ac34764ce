#pragma once

// The shared handle moved below the network stack, where the file service hands it out too.
#include "mediasdk/engine/files/SharedHandle.h"
