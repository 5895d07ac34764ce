#pragma once

#include <string>

class SObject;
struct InlineImage;

// The file of a legacy field's loadable image: asked of the player's loads for the empty clip that
// stands for it, and, once it arrived whole, shown in that clip as a movie of its own (a movie, or
// an image the image codecs read) and measured for the field. Player thread only.
class EditTextImageLoad {
public:
    // Queues the request of the image's file into the clip; false when none could be made.
    static bool Request(SObject* clip, const InlineImage& image);
};
