#pragma once
// "addedToStage" and "removedFromStage": a display object that joins or leaves the stage's tree
// tells itself and every object below it, parents first. Whom to tell is settled before the
// first listener runs, so listeners that change the tree do not change who hears this event; one
// taken off the stage again before its turn is not told it joined.

class DisplayObject;

// Whether the object's node lies under the host's stage.
bool IsUnderStage(const DisplayObject* object);
// The event (not bubbling) to the object and its script-visible descendants.
void DispatchStageEntry(DisplayObject* object, bool added);
