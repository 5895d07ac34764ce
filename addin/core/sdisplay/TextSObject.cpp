#include "core/sdisplay/TextSObject.h"

#include "core/sdisplay/EditTextObject.h"
#include "core/sdisplay/SObjectAuxiliaryData.h"
#include "core/sobject/SObject.h"

TextSObject* TextSObject::Attach(SObject* node, void* line) {
    if (node == nullptr) return nullptr;
    node->m_flags |= SObject::kVisible;
    node->m_xScale = kUnitScalePercent;
    node->m_yScale = kUnitScalePercent;
    auto& record = SObjectAuxiliaryData::MakePrivate(node)->textLine;
    record = std::make_unique<TextSObject>(node, line);
    return record.get();
}

TextSObject* TextSObject::Of(const SObject* node) {
    return node != nullptr ? SObjectAuxiliaryData::Read(node).textLine.get() : nullptr;
}

TextSObject::TextSObject(SObject* node, void* line) : m_node(node), m_line(line) {
    // The device of the line's device-font glyphs, of the same platform as the fields'.
    if (EditTextHost* fields = EditTextObject::Host())
        if (RichEdit::DeviceFactory make = fields->GetDeviceFactory()) m_device = make(this);
}

TextSObject::~TextSObject() = default;

int TextSObject::GetVersion() { return m_node->GetDwzVersion(); }
