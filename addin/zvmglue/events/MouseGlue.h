#pragma once
// The mouse for script: MouseEvent's native fields and stage coordinates, MouseCursorData, the
// animated custom cursors that registered cursor data becomes, and Mouse's statics over the
// cursor manager.
//
// The player has no cursor manager of its own yet: MouseCursorManager here holds the current
// cursor kind, the registered custom cursors and the show and hide requests, and draws through
// the cursor interface the host gives it; the host installs it on Mouse's class object.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zvmglue/events/EventDispatcherGlue.h"
#include "zvmglue/events/MouseCursorHooks.h"
#include "zvmglue/host/StaticsOnlyClass.h"

class BitmapDataObject;
class CorePlayer;
class PlayerZvmCore;

class MouseEventObject final : public EventObject {
public:
    MouseEventObject(VTable* vtable, ZvmObject* delegate) : EventObject(vtable, delegate) {}

    // Pixels, read and written directly by the accessors; no references, so the event's trace
    // covers all.
    double localX = 0;
    double localY = 0;
    double movementX = 0;
    double movementY = 0;
};

class MouseEventClass final : public ClassClosure {
public:
    explicit MouseEventClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

class MouseCursorDataObject final : public ZvmObject {
public:
    MouseCursorDataObject(VTable* vtable, ZvmObject* delegate) : ZvmObject(vtable, delegate) {}

    // The hot spot in pixels, the frame rate and the Vector of BitmapData (none at first).
#define MOUSE_CURSOR_DATA_FIELDS(F)                                                                                    \
    F(double, hotSpotX)                                                                                                \
    F(double, hotSpotY)                                                                                                \
    F(double, frameRate)                                                                                               \
    F(zvm::RCMember<ZvmObject>, data)
    ZVM_GC_FIELDS(ZvmObject, MOUSE_CURSOR_DATA_FIELDS)
};

class MouseCursorDataClass final : public ClassClosure {
public:
    explicit MouseCursorDataClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

// What the view does with cursor images: makes one from a bitmap, shows one, frees one.
class CursorInterface {
public:
    virtual ~CursorInterface() = default;
    virtual void* MakeImage(BitmapDataObject* bitmap, int32_t hotSpotX, int32_t hotSpotY) = 0;
    virtual void ShowImage(void* image, int32_t frame) = 0;
    virtual void FreeImage(void* image) = 0;
    // The image the view currently shows, or null.
    virtual void* ShownImage() = 0;
    // The view asks again for the cursor to show (which reaches GetFrame).
    virtual void RefreshCursor() = 0;
};

// One registered cursor: its frames and the clock it animates by.
class CustomCursor {
public:
    using Clock = int32_t (*)();
    static constexpr double kMinFramePeriod = 33.3333;  // at most 30 frames a second

    // The frame period of a frame rate in milliseconds.
    static int32_t FramePeriodOf(double frameRate);

    CustomCursor(CursorInterface* cursors, const std::string& name, int32_t hotSpotX, int32_t hotSpotY,
                 double frameRate, const std::vector<BitmapDataObject*>& bitmaps, Clock clock);
    ~CustomCursor();
    CustomCursor(const CustomCursor&) = delete;
    CustomCursor& operator=(const CustomCursor&) = delete;

    // The image for now (none without frames); restart starts the animation again, apply shows it.
    void* GetFrame(bool restart, bool apply);
    // From the player's idle step: the view refreshes when it shows one of this cursor's images.
    void Tick();

    const std::string& name() const { return m_name; }
    int32_t frameCount() const { return static_cast<int32_t>(m_images.size()); }
    int32_t framePeriod() const { return m_framePeriod; }
    int32_t hotSpotX() const { return m_hotSpotX; }
    int32_t hotSpotY() const { return m_hotSpotY; }

private:
    int32_t m_hotSpotX;
    int32_t m_hotSpotY;
    std::string m_name;
    int32_t m_startTime;
    int32_t m_framePeriod;
    std::vector<void*> m_images;
    CursorInterface* m_cursors;
    Clock m_clock;
};

class MouseCursorManager {
public:
    static constexpr int32_t kAuto = 0;
    static constexpr int32_t kCustom = 14;
    static constexpr int32_t kLastKind = 22;
    static constexpr int32_t kMaxHotSpot = 31;
    static constexpr int32_t kMaxCursorSide = 32;

    MouseCursorManager(CursorInterface* cursors, bool supportsCursor, CustomCursor::Clock clock);

    bool SupportsCursor() const { return m_supportsCursor; }
    // Once attached, the kind and the show and hide requests are the player's (shared with
    // legacy content); before, the manager keeps its own.
    void AttachPlayer(CorePlayer* player);
    int32_t kind() const;
    // A kind outside the table (13, above 22, 14 without a cursor) resets the kind to "auto".
    void SetKind(int32_t kind);
    CustomCursor* current() const { return m_current; }
    CustomCursor* Find(const std::string& name) const;
    // The name of a kind of the table, or null (13, 14 and kinds outside 0..22).
    static const char* KindName(int32_t kind);
    // A name of the table's kind, or -1.
    static int32_t KindOfName(const std::string& name);

    void Select(int32_t kind, CustomCursor* cursor);
    void RegisterCursor(std::unique_ptr<CustomCursor> cursor);
    void UnregisterCursor(const std::string& name);
    // From the player's idle step: a current custom cursor of two frames or more animates.
    void Tick();

    // A hide that cannot take effect now stays pending until it can or until show.
    void ShowMouse(bool show);
    void SetCanHide(bool canHide);
    bool hidden() const;
    bool hidePending() const;

    CursorInterface* cursors() const { return m_cursors; }
    CustomCursor::Clock clock() const { return m_clock; }

private:
    CursorInterface* m_cursors;
    bool m_supportsCursor;
    CustomCursor::Clock m_clock;
    CorePlayer* m_player = nullptr;
    int32_t m_kind = kAuto;
    CustomCursor* m_current = nullptr;
    std::map<std::string, std::unique_ptr<CustomCursor>> m_registered;
    bool m_hidden = false;
    bool m_hidePending = false;
    bool m_canHide = true;
};

class MouseClass final : public StaticsOnlyClass {
public:
    static inline MouseCursorHooks s_hooks;

    using StaticsOnlyClass::StaticsOnlyClass;
    static ClassClosure* create(VTable* cvtable);
    // Not owned; the host keeps it alive while the engine runs.
    static void SetCursorManager(PlayerZvmCore* core, MouseCursorManager* manager);
    MouseCursorManager* manager() const { return m_manager; }

private:
    MouseCursorManager* m_manager = nullptr;
};

// The idle step's tick of the current custom cursor of the cursor manager installed on Mouse.
void TickMouseCursor(PlayerZvmCore* core);
