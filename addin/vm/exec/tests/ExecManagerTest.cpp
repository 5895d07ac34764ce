// The execution manager's policy: run modes and their entries, countdown and OSR eligibility,
// verification errors and compilation failures.
#include <gtest/gtest.h>

#include "ExecWorld.h"
