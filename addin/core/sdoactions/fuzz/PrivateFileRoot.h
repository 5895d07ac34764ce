#pragma once
// The fuzzed players keep their files (shared objects, settings) under a folder of this process,
// never under the user's own: made once, removed when the process ends.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/osx/OSXFileSystem.h"

inline void UsePrivateFileRoot() {
    static const bool done = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "sdoactions-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        static std::string root;
        root = pattern;
        OSXFileSystem::SetRootForTesting(root);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(root, ignored);
        });
        return true;
    }();
    (void)done;
}
