#pragma once

#include <cstdint>
#include <memory>

#include "core/edittext/RichEdit.h"

class SObject;

// The content of a legacy field's inline images: an image naming an exported sprite or button of
// the field's movie shows an instance of it as a child of the field's object, sized as its tag
// asks and moved where the field's layout and scroll put it; any other shows an empty clip, into
// which the image's file, when it names one, is loaded. Player thread only.
class EditTextImages : public RichEdit::ImageHost {
public:
    // The field's object owns the field, which owns this host.
    explicit EditTextImages(SObject* field) : m_field(field) {}
    static std::unique_ptr<RichEdit::ImageHost> Make(SObject* field) { return std::make_unique<EditTextImages>(field); }

    // Takes the object at the parent's depth off the display list, ending first the timelines of
    // the images shown in it (they would step a freed clip); false when there is none.
    static bool RemoveField(SObject* parent, int32_t depth);

    bool LoadImage(InlineImage& image) override;
    void MoveImage(const InlineImage& image, double x, double y) override;
    void RemoveImage(const InlineImage& image) override;
    void ScaleImage(const InlineImage& image, double xScale, double yScale) override;

protected:
    // The lowest depth no child of the field uses, or -1.
    static int32_t FreeDepth(const SObject* field);
    // Content of a symbol (not a file) takes the size its tag asks, else gives the image its own.
    static void FitContent(SObject* content, InlineImage& image);
    SObject* m_field;
};
