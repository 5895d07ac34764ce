#pragma once
class ScriptPlayer;

// What the player's frame and idle steps hand to the script host of its newer-generation movies:
// the frame broadcasts around the timeline's advance, the frame's queued script work, the render
// pass before the views are drawn, the idle step's deliveries and activation changes. The host
// installs itself on the player (CorePlayer::frameHooks) and takes itself out before it goes.
// Called on the player's thread, under the player lock; the host keeps its script errors.
class PlayerFrameHooks {
public:
    virtual ~PlayerFrameHooks() = default;
    // The timelines have advanced: enterFrame, then the frame's construction, frame scripts and
    // exitFrame.
    virtual void OnFrameAdvanced() = 0;
    // The frame's work is done and the views are about to be drawn.
    virtual void OnBeforeRender() = 0;
    // Each idle step, before the frame check.
    virtual void OnIdle() = 0;
    virtual void OnActivate(bool active) = 0;
    // The stage's size changed (noScale): the stage's "resize" event.
    virtual void OnStageResize() {}
    // The view entered or left full screen: the stage's "fullScreen" event.
    virtual void OnFullScreen(bool /*fullScreen*/, bool /*interactive*/) {}
    // The stage was throttled (with the frame rate kept) or resumed: the stage's throttle event.
    virtual void OnStageStateChange(bool /*throttled*/, double /*frameRate*/) {}
    // A reset is about to drop the movies: the host lets go of what the old content made while
    // its movies are still there.
    virtual void OnContentReset() {}
    // The fresh root movie a reset made, before any of its data arrives.
    virtual void OnRootMovieCreated(ScriptPlayer* /*movie*/) {}
    // A modal operation paused the frame timer, and its end resumed it: the script time
    // accounting stops meanwhile.
    virtual void PauseScriptTimer() {}
    virtual void ResumeScriptTimer() {}
};
