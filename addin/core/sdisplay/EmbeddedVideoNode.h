#pragma once
// A display object placing a video character that the movie embeds frames of shows the frame its
// ratio names, decoded before the object's bounds are taken for a render. A stream or camera that
// script shows in the object is drawn instead while it has a picture.

class SObject;
struct VideoObject;

// Nothing for other objects, or while the object's script video record has a picture.
void ShowEmbeddedVideoFrame(SObject* object);
// The video record the object draws: the script's while it has a picture, else the embedded
// frames' (null when neither exists).
VideoObject* DrawnVideoRecord(const SObject* object);
// Whether a record of the object decoded or dropped a picture since the last call (each record's
// mark is cleared).
bool TakeVideoChanges(SObject* object);
