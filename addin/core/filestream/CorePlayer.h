#pragma once

#include "core/filestream/PlatformFileHandles.h"

// What the media sources use of the player object: its platform file access, which creates
// temporary files. The player itself comes with the player core; this is its narrow face here.
class CorePlayer {
public:
    explicit CorePlayer(PlatformFileAccess* files) : m_files(files) {}
    PlatformFileAccess* GetPlatformFile() const { return m_files; }

private:
    PlatformFileAccess* m_files;
};
