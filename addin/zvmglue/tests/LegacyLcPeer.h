#pragma once
// A legacy movie's player on given local-connection blocks, kept apart from the script VM's
// headers (the two engines name some constants alike).
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

class LegacyLcPeer {
public:
    struct Blocks {
        key_t sharedKey = 0;
        std::string sharedSemaphore;
        key_t perUserKey = 0;
        std::string perUserSemaphore;
    };
    // The movie at the URL; its first frame runs the actions (assembler text).
    LegacyLcPeer(const Blocks& blocks, const std::string& url, const std::string& actions);
    ~LegacyLcPeer();
    LegacyLcPeer(const LegacyLcPeer&) = delete;
    LegacyLcPeer& operator=(const LegacyLcPeer&) = delete;

    // Runs more actions as the root movie's.
    void Run(const std::string& actions);
    // One idle step of the player.
    void Tick();
    const std::vector<std::string>& lines() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
