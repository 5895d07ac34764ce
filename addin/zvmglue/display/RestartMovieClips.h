#pragma once
// Sends every movie clip of a display subtree to its first frame and lets it play, as a button
// does with the state it has just shown. Script errors raised by the clips propagate.

class DisplayObject;

void RestartMovieClips(DisplayObject* object);
