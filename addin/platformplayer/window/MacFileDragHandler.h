#pragma once

#include <cstdint>

#include "platformplayer/window/FileDragHandler.h"

class CorePlayer;
class MacWindow;
class SObject;
class ZorvelString;

// The platform window's file drag handler: the display object the pointer entered last gets
// "dragFileOver" once, "dragFileOut" as the pointer leaves it and "dragFileDrop" at the drop.
// Only objects with a timeline take them; each goes to the object's script object in the
// security context of its timeline's script object. While the player's input is reserved to its
// built-in content (CorePlayer::HasExclusiveInput) none is sent and the current target stays.
class MacFileDragHandler final : public FileDragHandler {
public:
    MacFileDragHandler(CorePlayer* player, MacWindow* window) : m_window(window), m_player(player) {}
    ~MacFileDragHandler() override;
    MacFileDragHandler(const MacFileDragHandler&) = delete;
    MacFileDragHandler& operator=(const MacFileDragHandler&) = delete;

    void SetDraggedFiles(const FileDragRecord* record) override;
    void DragOver(const FileDragRecord* record) override;
    void ClearDraggedFiles() override;
    void Drop(const FileDragRecord* record) override;

    int32_t fileCount() const { return m_fileCount; }
    const ZorvelString* files() const { return m_files; }
    SObject* currentTarget() const { return m_currentTarget; }

private:
    bool InputReserved() const;
    void DispatchDragOver(int32_t x, int32_t y);
    void DispatchDragOut(SObject* newTarget, int32_t x, int32_t y);
    void DispatchDrop(int32_t x, int32_t y);
    void Dispatch(SObject* object, const char* type, int32_t x, int32_t y);
    // The current target, forgotten once it has left the display list (the handler holds no
    // reference to it).
    SObject* LiveTarget();

    SObject* m_currentTarget = nullptr;
    MacWindow* m_window;   // not owned
    CorePlayer* m_player;  // not owned
    ZorvelString* m_files = nullptr;
    int32_t m_fileCount = 0;
};
