#pragma once
// PrintJob's class object and instance. The instance is the job's peer itself: it holds the
// player's printer job from start() to send() and prints each page from the sprite's display
// object. One job a player at a time, counting the legacy engine's.

#include <cstdint>
#include <memory>

#include "core/CorePlayer/PlayerIdleClients.h"
#include "core/player/PlatformPrinter.h"
#include "vm/core/ClassClosure.h"
#include "zvmglue/events/EventDispatcherGlue.h"

class CorePlayer;
class PrintJobObject;
class SObject;

// Ends a job the movie started and then left alone, from the player's idle step.
class UnsentPrintJobWatch final : public PlayerIdleClient {
public:
    explicit UnsentPrintJobWatch(PrintJobObject* job) : m_job(job) {}
    bool Service() override;

private:
    PrintJobObject* m_job;
};

class PrintJobObject final : public EventDispatcherObject {
public:
    static constexpr int32_t kNotPrimordialError = 3731;
    static constexpr int32_t kPageRefusedError = 2057;
    static constexpr int32_t kJobActiveError = 2141;
    PrintJobObject(VTable* vtable, ZvmObject* delegate) : EventDispatcherObject(vtable, delegate) {}
    ~PrintJobObject() override;

    // Takes the player's job record; false when the player has one already.
    bool Claim(CorePlayer* player);
    // The numbered operations without arguments (sizes in points, orientation, start, send).
    int32_t PointsOf(uint32_t code) const;
    bool HasJob() const { return m_job != nullptr; }
    int32_t Orientation() const;
    bool Start();
    // One page of a display object: the area (twips in the object's space) or its bounds. A clip
    // prints its frame `frame` (1-based) when that is positive, then shows its own frame again.
    bool AddPage(SObject* node, const int32_t* area, bool asBitmap, int32_t frame);
    // Spools what was printed and lets the player's record go; also the end of a refused job.
    void Complete();

    // A started job left without pages for this long is ended by the player's idle step.
    static constexpr int32_t kUnsentJobMs = 15000;
    // The watch's question: true when it ended the job.
    bool EndIfLeft();

private:
    bool PrintPage(SObject* node, const int32_t* area, bool asBitmap);

    std::unique_ptr<UnsentPrintJobWatch> m_watch;
    int32_t m_lastActivity = 0;
    CorePlayer* m_player = nullptr;
    std::unique_ptr<PlatformPrintInfo> m_info;
    std::unique_ptr<PrintJob> m_job;
    bool m_started = false;
};

class PrintJobClass final : public ClassClosure {
public:
    explicit PrintJobClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

class PlayerZvmCore;
// The host goes: each job of its player is ended, spooling what it printed, while the player lives.
void TeardownPrintJobs(PlayerZvmCore* host);
