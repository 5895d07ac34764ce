// Binding tables and slot layout.
#include <gtest/gtest.h>

#include "TypeFixture.h"

namespace {

class TraitsBindingsTest : public TypeFixture {};

}  // namespace
