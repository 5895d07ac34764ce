#pragma once
// Points fontconfig at a configuration of its own before the first test uses it. A test binary
// registers it once: ::testing::AddGlobalTestEnvironment(new PrivateFontconfigEnvironment).
#include <gtest/gtest.h>

#include "core/sdisplay/testing/EditTextTesting.h"
#include "platform/testing/TempFolder.h"

class PrivateFontconfigEnvironment : public ::testing::Environment {
public:
    void SetUp() override { UsePrivateFontconfig(m_folder.path()); }

private:
    TempFolder m_folder;
};
