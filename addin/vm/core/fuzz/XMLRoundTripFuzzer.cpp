// XML text parsed, printed and parsed again: whenever the first parse succeeds and its names are
// plain XML names, the printed text parses into an equal tree.
#include <csetjmp>
#include <cstdint>
#include <cstdlib>

#include "FuzzCore.h"
#include "vm/core/ExceptionFrame.h"
#include "vm/core/Namespace.h"
#include "vm/core/String.h"
#include "vm/core/XMLTreeNode.h"
#include "vm/core/builtins/xml/XMLPrinter.h"
#include "vm/core/builtins/xml/XMLTreeBuilder.h"

namespace {

bool plainName(ZvmCore* core, String* s) { return s != nullptr && core->isXMLName(s->toAtom()); }

// The printer writes names and instruction targets as they are; the checks below hold only for
// trees whose names read back as themselves. Text left empty by trimming prints as nothing, and
// neighbouring texts print as one.
bool printsFaithfully(ZvmCore* core, const XMLTreeNode* root) {
    const XMLTreeNode* node = root;
    // A walk by parent links, so a deep input needs no native stack.
    const XMLTreeNode* stop = root->parent();
    while (node != stop) {
        uint32_t kind = node->getClass();
        if (kind == XMLTreeNode::kElement || kind == XMLTreeNode::kInstruction) {
            if (!plainName(core, node->localName())) return false;
            if (kind == XMLTreeNode::kInstruction && node->localName()->equalsLatin1("xml")) return false;
        }
        if (kind == XMLTreeNode::kText && node->getValue()->length() == 0) return false;
        // Text on both sides of a dropped comment prints as one run.
        for (uint32_t i = 1; i < node->numChildren(); ++i) {
            if (node->childAt(i)->getClass() == XMLTreeNode::kText &&
                node->childAt(i - 1)->getClass() == XMLTreeNode::kText) {
                return false;
            }
        }
        for (uint32_t i = 0; i < node->numAttributes(); ++i) {
            if (!plainName(core, node->getAttributeAt(i)->localName())) return false;
        }
        for (uint32_t i = 0; i < node->numNamespaces(); ++i) {
            Atom prefix = node->getNamespaces()->get(i)->prefix();
            String* p = atomKind(prefix) == kStringType ? static_cast<String*>(atomPtr(prefix)) : nullptr;
            if (p != nullptr && p->length() != 0 && !plainName(core, p)) return false;
        }
        if (node->numChildren() != 0) {
            node = node->childAt(0);
            continue;
        }
        while (node != stop) {
            const XMLTreeNode* parent = node->parent();
            if (parent == stop) return true;
            int32_t index = node->childIndex();
            if (index + 1 < static_cast<int32_t>(parent->numChildren())) {
                node = parent->childAt(static_cast<uint32_t>(index) + 1);
                break;
            }
            node = parent;
        }
    }
    return true;
}

void check(ZvmCore* core, const uint8_t* data, size_t size) {
    // First byte: bits 0-2 the ignore settings, bit 3 pretty printing, bits 4-5 the indent - 1.
    const uint8_t flags = data[0];
    XMLSettings settings;
    settings.ignoreComments = (flags & 1) != 0;
    settings.ignoreProcessingInstructions = (flags & 2) != 0;
    settings.ignoreWhitespace = (flags & 4) != 0;
    settings.prettyPrinting = (flags & 8) != 0;
    settings.prettyIndent = ((flags >> 4) & 3) - 1;
    // Added indentation is text unless whitespace is ignored on the way back.
    if (!settings.ignoreWhitespace) settings.prettyPrinting = false;
    String* text = core->newStringUTF8(reinterpret_cast<const char*>(data + 1), static_cast<int32_t>(size - 1));
    Namespace* ns = core->publicNamespace();
    ExceptionFrame frame;
    frame.beginTry(core);
    if (setjmp(frame.jumpBuffer) != 0) {
        frame.beginCatch();
        return;
    }
    XMLElementNode* parsed = XMLTreeBuilder::parse(core, nullptr, text, ns, settings);
    frame.endTry();
    for (uint32_t i = 0; i < parsed->numChildren(); ++i) {
        if (!printsFaithfully(core, parsed->childAt(i))) return;
    }
    // Each top-level node alone: printed, parsed again, equal. A throw now is a fault.
    for (uint32_t i = 0; i < parsed->numChildren(); ++i) {
        XMLTreeNode* node = parsed->childAt(i);
        if (node->getClass() != XMLTreeNode::kElement) continue;
        String* printed = XMLPrinter::toXMLString(core, node, settings);
        ExceptionFrame again;
        again.beginTry(core);
        if (setjmp(again.jumpBuffer) != 0) {
            again.beginCatch();
            std::abort();
        }
        XMLElementNode* reparsed = XMLTreeBuilder::parse(core, nullptr, printed, ns, settings);
        again.endTry();
        if (reparsed->numChildren() != 1 || !node->equals(core, reparsed->childAt(0))) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    withFuzzCore([&](ZvmCore* core) { check(core, data, size); });
    return 0;
}
