#pragma once
// The inline images of a script movie's text field: an image naming a display object class of
// the movie shows an instance of it, any other loads its file into a Loader; either's node hangs
// below the field's node at the image's depth (getImageReference finds it by name). A file's
// arrival gives the field the content's natural size; content that could not be made shows a
// white box. Script thread only.

#include "core/sdisplay/EditTextImages.h"

class LoaderObject;
class SObject;

class TextFieldImages final : public EditTextImages {
public:
    explicit TextFieldImages(SObject* field) : EditTextImages(field) {}

    bool LoadImage(InlineImage& image) override;
    void RemoveImage(const InlineImage& image) override;

    // A loader's content arrived: when the loader stands for a field's image, the field takes its
    // size.
    static void ContentArrived(LoaderObject* loader);
    // The lowest depth no child of the field uses, or -1.
    static int32_t FreeDepthOf(const SObject* field) { return FreeDepth(field); }
};
