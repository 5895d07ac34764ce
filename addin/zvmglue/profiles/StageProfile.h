#pragma once
// StageProfile: what the Stage's natives of display state, full-screen size and source rectangle,
// stage-video planes, GPU mode and full-screen permission ask of the product. The player's
// profile answers from its view and player; PlatformStageProfile, which stages without a player
// window get (a worker's), has no planes, no GPU mode and no full screen.

#include <cstdint>

#include "vm/core/Atom.h"

class CorePlayer;
class DisplayList;
class EventDispatcherObject;
class PlayerToplevel;
class ScriptObject;
class String;
class View;

class StageProfile {
public:
    static constexpr int32_t kNormal = 0;
    static constexpr int32_t kFullScreen = 1;
    static constexpr int32_t kFullScreenInteractive = 2;
    static constexpr int32_t kFullScreenBlockedError = 2151;
    static constexpr int32_t kFullScreenRefusedError = 2152;
    static constexpr int32_t kRenderModeGpu = 2;

    StageProfile(DisplayList* displayList, PlayerToplevel* toplevel);
    // The owning stage's display list and toplevel, read when needed.
    explicit StageProfile(EventDispatcherObject* owner);
    virtual ~StageProfile() = default;
    StageProfile(const StageProfile&) = delete;
    StageProfile& operator=(const StageProfile&) = delete;

    virtual String* GetDisplayState();
    // The view's answer to the change asked for (true when nothing had to change).
    virtual bool SetDisplayState(String* value);
    virtual ScriptObject* GetFullScreenSourceRect();
    virtual void SetFullScreenSourceRect(ScriptObject* rectangle);
    virtual uint32_t GetFullScreenHeight();
    virtual uint32_t GetFullScreenWidth();
    // Whether script sees the stage-video planes the stage's list shows (the script getter keeps
    // one vector of their number); without them the stage has none.
    virtual bool ShowsStageVideo();
    virtual bool IsGPUWindowMode();
    virtual bool AllowsFullScreen();

protected:
    DisplayList* displayList() const;
    PlayerToplevel* toplevel() const;
    CorePlayer* player() const;
    View* view() const;

private:
    DisplayList* m_displayList = nullptr;
    PlayerToplevel* m_toplevel = nullptr;
    EventDispatcherObject* m_owner = nullptr;
};

class PlatformStageProfile final : public StageProfile {
public:
    using StageProfile::StageProfile;
    bool ShowsStageVideo() override { return false; }
    bool IsGPUWindowMode() override { return false; }
    bool AllowsFullScreen() override { return false; }
};
