// XML tree nodes: the neutral answers of every value kind, the element's accessors, the counted
// text values, and a tree that only its root keeps across collections.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "CoreFixture.h"
#include "vm/core/XMLTreeNode.h"

namespace {

using XMLTreeNodeTest = CoreFixture;
using XMLTreeNodeDeathTest = CoreFixture;

[[gnu::noinline]] void scrubStack() {
    volatile char buffer[32768];
    std::memset(const_cast<char*>(buffer), 0, sizeof buffer);
}

// Keeps nodes across collections from outside the heap.
struct NodeRoot : zvm::GCRoot {
    explicit NodeRoot(zvm::GC* gc) : zvm::GCRoot(gc, zvm::GCExactRoot{}) {}
    bool trace(zvm::GC* gc, size_t) override {
        gc->markItem(node);
        return false;
    }
    XMLTreeNode* node = nullptr;
};

}  // namespace

TEST_F(XMLTreeNodeTest, ValueKindsAnswerTheNeutralDefaults) {
    auto* element = new (gc()) XMLElementNode(nullptr);
    NodeRoot root(gc());
    root.node = element;
    String* text = keep(latin1("some text"));
    struct Kind {
        uint32_t code;
        std::function<XMLTreeNode*(XMLTreeNode*, String*)> make;
    };
    const Kind kinds[] = {
        {XMLTreeNode::kAttribute, [&](XMLTreeNode* p, String* v) { return new (gc()) XMLAttributeNode(p, v); }},
        {XMLTreeNode::kText, [&](XMLTreeNode* p, String* v) { return new (gc()) XMLTextNode(p, v); }},
        {XMLTreeNode::kCData, [&](XMLTreeNode* p, String* v) { return new (gc()) XMLCDataNode(p, v); }},
        {XMLTreeNode::kComment, [&](XMLTreeNode* p, String* v) { return new (gc()) XMLCommentNode(p, v); }},
        {XMLTreeNode::kInstruction, [&](XMLTreeNode* p, String* v) { return new (gc()) XMLPINode(p, v); }},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.code);
        XMLTreeNode* node = k.make(element, text);
        XMLTreeNode* other = k.make(nullptr, nullptr);
        EXPECT_EQ(node->getClass(), k.code);
        EXPECT_NE(node->getClass() & XMLTreeNode::kValueKinds, 0u);
        EXPECT_EQ(node->parent(), element);
        EXPECT_EQ(node->getValue(), text);
        EXPECT_EQ(other->getValue(), nullptr);
        // Mutations that only elements have change nothing.
        node->clearChildren();
        node->setChildAt(0, other);
        node->insertChildAt(0, other);
        node->removeChildAt(0);
        node->convertChildrenToList();
        node->appendChild(other);
        node->addAttribute(other);
        node->setNotification(core(), text, nullptr);
        node->insertAt(core(), nullptr, 0, text->toAtom());
        node->addInScopeNamespace(core(), nullptr, nullptr);
        node->dispose();
        EXPECT_EQ(node->replaceAt(core(), nullptr, 0, text->toAtom()), nullptr);
        EXPECT_EQ(node->numAttributes(), 0u);
        EXPECT_EQ(node->numNamespaces(), 0u);
        EXPECT_EQ(node->numChildren(), 0u);
        EXPECT_EQ(node->childCount(), 0u);
        EXPECT_EQ(node->getAttributes(), nullptr);
        EXPECT_EQ(node->getNamespaces(), nullptr);
        EXPECT_EQ(node->getNotification(), nullptr);
        for (uint32_t index : {0u, 1u, 0xFFFFFFFFu}) {
            EXPECT_EQ(node->getAttributeAt(index), nullptr);
            EXPECT_EQ(node->childAt(index), nullptr);
        }
        EXPECT_EQ(node->parent(), element);
        EXPECT_EQ(other->parent(), nullptr);
        EXPECT_EQ(node->getValue(), text);
        node->setValue(nullptr);
        EXPECT_EQ(node->getValue(), nullptr);
        delete node;
        delete other;
    }
    delete element;
}

TEST_F(XMLTreeNodeTest, TextValuesHoldACountedReference) {
    String* first = keep(latin1("first value"));
    String* second = keep(latin1("second value"));
    const uint32_t firstCount = first->refCount(), secondCount = second->refCount();
    auto* node = new (gc()) XMLTextNode(nullptr, first);
    EXPECT_EQ(first->refCount(), firstCount + 1);
    node->setValue(second);
    EXPECT_EQ(first->refCount(), firstCount);
    EXPECT_EQ(second->refCount(), secondCount + 1);
    delete node;
    EXPECT_EQ(second->refCount(), secondCount);
}

TEST_F(XMLTreeNodeTest, ElementAccessors) {
    auto* element = new (gc()) XMLElementNode(nullptr);
    NodeRoot root(gc());
    root.node = element;
    EXPECT_EQ(element->getClass(), XMLTreeNode::kElement);
    element->setValue(keep(latin1("ignored")));
    EXPECT_EQ(element->getValue(), nullptr);
    // No attribute or declaration yet: counts of 0 and no list, not an empty one.
    EXPECT_EQ(element->numAttributes(), 0u);
    EXPECT_EQ(element->getAttributes(), nullptr);
    EXPECT_EQ(element->numNamespaces(), 0u);
    EXPECT_EQ(element->getNamespaces(), nullptr);
    XMLTreeNode* attributes[3];
    for (auto*& a : attributes) {
        String* v = latin1("v");
        a = new (gc()) XMLAttributeNode(element, v);
        element->addAttribute(a);
    }
    ASSERT_EQ(element->numAttributes(), 3u);
    ASSERT_NE(element->getAttributes(), nullptr);
    EXPECT_EQ(element->getAttributes()->length(), 3u);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(element->getAttributeAt(i), attributes[i]);
    // childCount() follows numChildren() through every form of the children.
    XMLTreeNode* children[4];
    for (auto*& c : children) {
        String* v = latin1("c");
        c = new (gc()) XMLTextNode(element, v);
    }
    auto check = [&](uint32_t expected) {
        EXPECT_EQ(element->numChildren(), expected);
        EXPECT_EQ(element->childCount(), expected);
        EXPECT_EQ(element->childAt(expected), nullptr);
    };
    check(0);
    element->appendChild(children[0]);
    check(1);
    EXPECT_EQ(element->childAt(0), children[0]);
    // Appending makes the element the child's parent, whatever it had before.
    children[1]->setParent(nullptr);
    element->appendChild(children[1]);
    EXPECT_EQ(children[1]->parent(), element);
    element->insertChildAt(0, children[2]);
    check(3);
    EXPECT_EQ(element->childAt(0), children[2]);
    EXPECT_EQ(element->childAt(2), children[1]);
    element->removeChildAt(0);
    element->setChildAt(2, children[3]);
    check(3);
    EXPECT_EQ(element->childAt(2), children[3]);
    element->dispose();
    EXPECT_EQ(children[0]->parent(), nullptr);
    EXPECT_EQ(attributes[0]->parent(), element);
    element->clearChildren();
    check(0);
    element->convertChildrenToList();
    check(0);
    root.node = nullptr;
    delete element;
}

TEST_F(XMLTreeNodeTest, ATreeKeptOnlyByItsRootSurvivesCollections) {
    NodeRoot root(gc());
    [&]() __attribute__((noinline)) {
        auto* top = new (gc()) XMLElementNode(nullptr);
        root.node = top;
        auto* only = new (gc()) XMLElementNode(top);
        top->appendChild(only);
        // Values are made first: a node's memory must not meet a collection before its constructor.
        String* childText = latin1("single child");
        only->appendChild(new (gc()) XMLTextNode(only, childText));
        String* attributeText = latin1("attribute value");
        only->addAttribute(new (gc()) XMLAttributeNode(only, attributeText));
        for (int i = 0; i < 20; ++i) {
            char text[16];
            std::snprintf(text, sizeof text, "child %d", i);
            String* comment = latin1(text);
            top->appendChild(new (gc()) XMLCommentNode(top, comment));
        }
    }
    ();
    scrubStack();
    gc()->collect();
    gc()->collect();
    XMLTreeNode* top = root.node;
    ASSERT_EQ(top->numChildren(), 21u);
    XMLTreeNode* only = top->childAt(0);
    EXPECT_EQ(units(only->childAt(0)->getValue()), u"single child");
    EXPECT_EQ(only->childAt(0)->parent(), only);
    EXPECT_EQ(units(only->getAttributeAt(0)->getValue()), u"attribute value");
    EXPECT_EQ(units(top->childAt(20)->getValue()), u"child 19");
}

TEST_F(XMLTreeNodeDeathTest, AttributeIndexPastTheCount) {
    auto* element = new (gc()) XMLElementNode(nullptr);
    element->addAttribute(new (gc()) XMLAttributeNode(element, nullptr));
    // Debug builds stop at the assertion; others answer null, as the base does.
    EXPECT_DEBUG_DEATH(EXPECT_EQ(element->getAttributeAt(1), nullptr), "attribute index");
    auto* empty = new (gc()) XMLElementNode(nullptr);
    EXPECT_DEBUG_DEATH(EXPECT_EQ(empty->getAttributeAt(0), nullptr), "attribute index");
}
