#pragma once
// The ABC codes as the tools name them, unqualified; the codes are the VM's
// own.

#include "vm/opcodes/AbcFormat.h"

using namespace abcformat; // NOLINT(google-global-names-in-headers)
