#pragma once
// The inline images of a script movie's text field: each image's file loads into a Loader whose
// node hangs below the field's node at the image's depth (getImageReference finds it by name);
// its arrival gives the field the content's natural size. Script thread only.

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
};
