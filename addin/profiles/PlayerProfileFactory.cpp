// The player's and the platform's profile factories.
#include "profiles/PlayerProfileFactory.h"

#include "profiles/StageProfile.h"

std::unique_ptr<StageProfile> PlayerProfileFactory::CreateStageProfile(StageObject* stage) {
    return std::make_unique<StageProfile>(stage);
}

std::unique_ptr<StageProfile> PlatformProfileFactory::CreateStageProfile(StageObject* stage) {
    return std::make_unique<PlatformStageProfile>(stage);
}

PlayerProfileFactory* PlayerProfileFactory::Player() {
    static PlayerProfileFactory factory;
    return &factory;
}

PlayerProfileFactory* PlayerProfileFactory::Platform() {
    static PlatformProfileFactory factory;
    return &factory;
}
