#pragma once

#include <forward_list>
#include <string>

#include "core/ZorvelFileString.h"

// Normalised trusted paths, newest first.
using TrustList = std::forward_list<std::string>;

// What the trust files said, kept in the core globals.
struct TrustState {
    ZorvelFileString adminFolder;
    TrustList adminList;
    TrustList userList;
    bool filesRead = false;
    bool authorPrompt = false;
};
