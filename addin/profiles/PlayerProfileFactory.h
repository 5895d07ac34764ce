#pragma once
// Makes the profiles of a script host's product-specific members. The player's factory gives its
// stages the player's profile; the platform's (PlatformProfileFactory), for hosts without a
// player window, the platform's.

#include <memory>

class StageObject;
class StageProfile;

class PlayerProfileFactory {
public:
    virtual ~PlayerProfileFactory() = default;
    virtual std::unique_ptr<StageProfile> CreateStageProfile(StageObject* stage);
    // The process's factories (neither holds state).
    static PlayerProfileFactory* Player();
    static PlayerProfileFactory* Platform();
};

class PlatformProfileFactory final : public PlayerProfileFactory {
public:
    std::unique_ptr<StageProfile> CreateStageProfile(StageObject* stage) override;
};
