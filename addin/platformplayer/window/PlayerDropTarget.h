#pragma once

#include <string>
#include <vector>

#include "core/SPOINT.h"

// Where files dropped on the player window go: the platform window's drop target, which tells
// content ("dragFileOver", "dragFileDrop", "dragFileOut"). Points are the player's (stage
// twips). The files come with the first call of a drag; later calls carry none.
class PlayerDropTarget {
public:
    virtual ~PlayerDropTarget() = default;
    virtual void DragEnter(const std::vector<std::string>& files, const SPOINT& point) = 0;
    virtual void DragOver(const SPOINT& point) = 0;
    virtual void DragDrop(const SPOINT& point) = 0;
    virtual void DragExit() = 0;
};
