#pragma once
// A display object placing a video character that the movie embeds frames of shows the frame its
// ratio names, decoded before the object's bounds are taken for a render.

class SObject;

// Nothing for other objects, or while a stream or camera shown by script holds the object's video record.
void ShowEmbeddedVideoFrame(SObject* object);
