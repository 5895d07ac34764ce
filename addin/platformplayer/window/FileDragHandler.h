#pragma once

#include <string>
#include <vector>

#include "core/SPOINT.h"

// What the window's drag callbacks hand the handler: the dragged paths (UTF-8) for
// SetDraggedFiles, the player point (stage twips) for DragOver and Drop.
struct FileDragRecord {
    const std::vector<std::string>* files = nullptr;
    SPOINT point{0, 0};
};

// Between a platform window's file drags and the display list: keeps the dragged paths and tells
// the display object under the pointer about them ("dragFileOver", "dragFileOut",
// "dragFileDrop").
class FileDragHandler {
public:
    virtual ~FileDragHandler() = default;
    virtual void SetDraggedFiles(const FileDragRecord* record) = 0;
    virtual void DragOver(const FileDragRecord* record) = 0;
    virtual void ClearDraggedFiles() = 0;
    virtual void Drop(const FileDragRecord* record) = 0;
};
