#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platformplayer/offline/OfflineRecorder.h"

class CorePlayer;

// The process's one offline recorder, on the player's stage canvas, its contents scale and the
// monotonic clock, and fed the player's mixed sound. Made for the first script object that asks
// (its events go to that object) and destroyed when any of them goes. Main thread only.
class MacOfflineRecorder final : private OfflineRecorderStage, public OfflineRecorder {
public:
    MacOfflineRecorder(CorePlayer* player, OfflineRecorderEvents* owner);
    ~MacOfflineRecorder() override;

    CorePlayer* player() const { return m_player; }
    // The player goes (its window was released): the recorder stops hearing its sound and
    // reading its stage; it lives on until its script objects go.
    void ReleasePlayer();
    // Asks the participant for the output file in a save panel showing the suggested name; the
    // kind's extension is added to the choice. False when the panel is cancelled or none exists.
    // A choice fixes the player's window at the stage's size for the recording.
    bool SelectFinalPath(const std::string& suggestedName);

private:
    bool LockCanvas(Bits* bits) override;
    void UnlockCanvas() override;
    double ContentsScale() override;
    int64_t NowMs() override;

    CorePlayer* m_player;
    class Canvas* m_locked = nullptr;
};

// The process-wide recorder. With create, none existing and both a player and an owner given, a
// new one is made for them; otherwise the existing one or null.
MacOfflineRecorder* GetOfflineRecorder(CorePlayer* player, OfflineRecorderEvents* owner, bool create);
// Shuts the recorder down, deletes it and forgets it: the next GetOfflineRecorder with create
// makes a fresh one.
void DestroyOfflineRecorder();
// Counts the recorders made: an object that kept an older number holds a recorder that is gone.
uint64_t OfflineRecorderGeneration();
// The player's frame and idle entries into the recorder (the program installs them).
void InstallOfflineRecorderHooks();
