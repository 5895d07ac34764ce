// XML nodes as records of the legacy heap: a parsed tree makes no node objects until script reaches
// its nodes, any node reached keeps its tree through collections and a tree nothing reaches is
// freed; the heap's records bound to objects, and the sibling links the tree operations keep.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ActionRun.h"
#include "CollectedRounds.h"
#include "LegacyCode.h"
#include "core/sdoactions/NativeXMLObject.h"
#include "core/sdoactions/ScriptNativeRecord.h"
#include "platform/PlayerTrace.h"

namespace {

using Lines = std::vector<std::string>;
using legacycode::kKeptByAStaleWord;

using legacycode::Members;
using legacycode::TraceMembers;
using legacycode::Var;

std::string NewDocument(const std::string& text) { return "push \"" + text + "\" 1 \"XML\"\nnewObject\n"; }

// receiver.method(args...), the result dropped; each argument is actions that push it.
std::string Call(const std::string& receiver, const std::string& method, const std::vector<std::string>& args = {}) {
    std::string out;
    for (auto it = args.rbegin(); it != args.rend(); ++it) out += *it;
    return out + "push " + std::to_string(args.size()) + "\n" + receiver + "push \"" + method + "\"\ncallMethod\npop\n";
}

// Strings and numbers made and dropped, enough for collections at a small threshold; register 3
// counts, each label names its own loop.
std::string Churn(int32_t rounds, const std::string& label = "churn") {
    return "push 0\nstoreRegister 3\npop\n" + label +
           ":\npush \"s\" reg:3\nadd2\npop\npush reg:3 double:0.5\n"
           "add2\npop\npush reg:3\nincrement\nstoreRegister 3\npush " +
           std::to_string(rounds) + "\nless2\nif " + label + "\n";
}

std::string Elements(int count) {
    std::string out = "<r>";
    for (int i = 0; i < count; ++i) out += "<e>t</e>";
    return out + "</r>";
}

// The objects the last collection of a run kept.
size_t KeptAfter(ActionInterpreter& in, const std::string& source, Lines* traced = nullptr) {
    const size_t collections = in.Heap().Collections();
    Lines lines = ActionRun::Lines(7, source + Churn(4000), &in);
    EXPECT_GE(in.Heap().Collections(), collections + 2);
    if (traced != nullptr) *traced = lines;
    return in.Heap().ObjectsKeptByLastCollection();
}

TEST(XMLNodeRecordsTest, AParsedTreeMakesObjectsOnlyForTheNodesScriptReads) {
    ActionInterpreter in;
    in.Heap().SetMinCollectBytes(2048);
    // The prototypes' accessors are made with the first document and node objects.
    const size_t base = KeptAfter(in, NewDocument("<w/>") + "push \"firstChild\"\ngetMember\npush \"childNodes\"\n"
                                                            "getMember\npop\n");
    // 401 nodes under the document: only the document's object.
    const size_t parsed = KeptAfter(in, Var("d", NewDocument(Elements(200))));
    EXPECT_LE(parsed - base, 1 + kKeptByAStaleWord);
    // Three nodes read: the root, its first child and that child's sibling, kept by their tree.
    Lines lines;
    const size_t read =
        KeptAfter(in, TraceMembers("d", {"firstChild", "firstChild", "nextSibling", "nodeName"}), &lines);
    EXPECT_EQ(lines, Lines{"e"});
    EXPECT_GE(read - parsed, 3u);
    EXPECT_LE(read - parsed, 3 + kKeptByAStaleWord);
    // The root's child list: the array and the 198 children not read yet.
    const size_t listed = KeptAfter(in, TraceMembers("d", {"firstChild", "childNodes", "length"}), &lines);
    EXPECT_EQ(lines, Lines{"200"});
    EXPECT_GE(listed - read, 199u);
    EXPECT_LE(listed - read, 199 + kKeptByAStaleWord);
}

// The body run rounds times, register 1 counting.
std::string Loop(const std::string& label, int32_t rounds, const std::string& body) {
    return "push 0\nstoreRegister 1\npop\n" + label + ":\n" + body + "push reg:1\nincrement\nstoreRegister 1\npush " +
           std::to_string(rounds) + "\nless2\nif " + label + "\n";
}

// Documents each held by one deep node alone: collections keep the trees above them, their
// siblings and the documents (read through freed records, AddressSanitizer would stop the test).
// A stale stack word could keep one tree, not all of them.
TEST(XMLNodeRecordsTest, ADeepNodeKeptAloneKeepsItsWholeTree) {
    constexpr int32_t kTrees = 20;
    const std::string leaf = "push \"leaves\"\ngetVariable\npush reg:1\ngetMember\n";
    auto member = [](const std::vector<std::string>& path) {
        std::string out;
        for (const std::string& m : path) out += "push \"" + m + "\"\ngetMember\n";
        return out;
    };
    const std::vector<std::string> up = {"parentNode", "parentNode", "parentNode", "parentNode"};
    const std::string source =
        Var("leaves", "push 0\ninitArray\n") +
        Loop("make", kTrees,
             "push \"leaves\"\ngetVariable\npush reg:1\n" + NewDocument("<r><a><b><c>deep</c></b><s/></a><z/></r>") +
                 member({"firstChild", "firstChild", "firstChild", "firstChild"}) + "setMember\n") +
        Churn(4000) +
        Loop("read", kTrees,
             leaf + member({"nodeName"}) + "trace\n" + leaf + member({"firstChild", "nodeValue"}) + "trace\n" + leaf +
                 member({"parentNode", "nextSibling", "nodeName"}) + "trace\n" + leaf +
                 member({"parentNode", "parentNode", "nextSibling", "nodeName"}) + "trace\n" + leaf + member(up) +
                 member({"status"}) + "trace\npush 0\n" + leaf + member(up) + "push \"toString\"\ncallMethod\ntrace\n");
    ActionInterpreter in;
    in.Heap().SetMinCollectBytes(2048);
    const size_t collections = in.Heap().Collections();
    const Lines lines = ActionRun::Lines(7, source, &in);
    EXPECT_GE(in.Heap().Collections(), collections + 3);
    const Lines one = {"c", "deep", "s", "z", "0", "<r><a><b><c>deep</c></b><s /></a><z /></r>"};
    ASSERT_EQ(lines.size(), one.size() * kTrees);
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], one[i % one.size()]) << i;
}

// Trees made and dropped round after round: their records go with them (a stale stack word may
// keep one tree).
TEST(XMLNodeRecordsTest, TreesNothingReachesAreFreed) {
    ActionInterpreter in;
    in.Heap().SetMinCollectBytes(2048);
    (void)KeptAfter(in, "");
    const size_t base = in.Heap().RecordCount();
    constexpr size_t kTreeRecords = 1 + 1 + 2 * 50;
    const std::string build =
        Var("t", NewDocument(Elements(50))) + TraceMembers("t", {"firstChild", "lastChild", "nodeName"});
    Lines lines;
    (void)KeptAfter(in, legacycode::Rounds(build, 40) + Var("t", "push null\n"), &lines);
    EXPECT_EQ(lines.size(), 40u);
    EXPECT_LE(in.Heap().RecordCount(), base + kTreeRecords);
}

// A node of a hidden type (a declaration or doctype) gets an object only in version 5 content: a
// clone made by later content has none to answer.
TEST(XMLNodeRecordsTest, HiddenNodesGetObjectsInVersion5ContentOnly) {
    const std::string source = "push 0\npush \"x\" 4 2 \"XMLNode\"\nnewObject\npush \"cloneNode\"\ncallMethod\n"
                               "typeOf\ntrace\npush 0\npush \"x\" 1 2 \"XMLNode\"\nnewObject\n"
                               "push \"cloneNode\"\ncallMethod\ntypeOf\ntrace\n";
    EXPECT_EQ(ActionRun::Lines(5, source), (Lines{"object", "object"}));
    EXPECT_EQ(ActionRun::Lines(7, source), (Lines{"undefined", "object"}));
}

struct TestRecord : ScriptNativeRecord {
    explicit TestRecord(ScriptHeap& heap) : ScriptNativeRecord(heap, sizeof(TestRecord)) {}
    void Trace(ScriptHeap&) const override {}
};

struct OwnedRecord : ScriptNativeData {};

// Heap records go through SetNativeObject, owned ones through SetNativeData; a bridged object's
// peer is never replaced. Each misuse is one assertion line and changes nothing.
TEST(XMLNodeRecordsTest, NativeRecordsAreBoundByTheirOwnSetter) {
    std::vector<std::string> log;
    SetPlayerTraceObserver([&log](const char* line) { log.emplace_back(line); });
    ActionInterpreter in;
    log.clear();
    auto* record = new TestRecord(in.Heap());
    auto* other = new TestRecord(in.Heap());
    ScriptObject* o = in.NewObject();

    o->SetNativeObject(record);
    EXPECT_EQ(o->NativeRecord(), record);
    EXPECT_EQ(record->RefCount(), 1u);
    o->SetNativeObject(other);
    EXPECT_EQ(record->RefCount(), 0u);
    EXPECT_EQ(other->RefCount(), 1u);
    EXPECT_TRUE(log.empty());

    struct Misuse {
        const char* name;
        uint8_t type;
        bool peer;
        bool asObject;  // SetNativeObject(record), else SetNativeData
        bool record;    // a heap record given to SetNativeData
    };
    const Misuse misuses[] = {
        {"HeapRecordAsOwnedData", kObjectPlain, false, false, true},
        {"OwnedDataOverAPeer", kObjectBridged, true, false, false},
        {"HeapRecordOverAPeer", kObjectBridged, true, true, true},
    };
    for (const Misuse& m : misuses) {
        ScriptObject* target = in.NewObject();
        auto* peer = new OwnedRecord;
        if (m.peer) target->SetRuz2Peer(peer);
        ScriptNativeData* before = target->NativeData();
        auto* owned = new OwnedRecord;
        log.clear();
        if (m.asObject)
            target->SetNativeObject(record);
        else
            target->SetNativeData(m.record ? static_cast<ScriptNativeData*>(record) : owned);
        EXPECT_EQ(target->NativeData(), before) << m.name;
        EXPECT_EQ(target->m_type, m.type) << m.name;
        ASSERT_EQ(log.size(), 1u) << m.name;
        EXPECT_EQ(log[0].rfind("Assert failed: ", 0), 0u) << m.name;
        EXPECT_EQ(record->RefCount(), 0u) << m.name;
        delete owned;
        if (!m.peer) delete peer;
    }
    // A bridged object without its peer takes either.
    ScriptObject* unbridged = in.NewObject();
    unbridged->m_type = kObjectBridged;
    log.clear();
    unbridged->SetNativeObject(record);
    EXPECT_EQ(unbridged->NativeRecord(), record);
    EXPECT_TRUE(log.empty());
    SetPlayerTraceObserver(nullptr);
}

// The tree's links as its children lists give them: siblings in list order, hidden nodes of
// version 5 content passed over and unlinked, the first linked child, each child's parent.
void ExpectLinked(const XMLNodeData* n, bool version5, const std::string& where) {
    std::vector<const XMLNodeData*> linked;
    for (const XMLNodeData* c : n->children) {
        EXPECT_EQ(c->parent, n) << where;
        const bool hidden = c->nodeType == kXMLDeclaration || c->nodeType == kXMLDoctype;
        if (version5 && hidden) {
            EXPECT_EQ(c->previousSibling, nullptr) << where;
            EXPECT_EQ(c->nextSibling, nullptr) << where;
        } else {
            linked.push_back(c);
        }
        ExpectLinked(c, version5, where);
    }
    EXPECT_EQ(n->firstChild, linked.empty() ? nullptr : linked.front()) << where;
    for (size_t i = 0; i < linked.size(); ++i) {
        EXPECT_EQ(linked[i]->previousSibling, i > 0 ? linked[i - 1] : nullptr) << where << " at " << i;
        EXPECT_EQ(linked[i]->nextSibling, i + 1 < linked.size() ? linked[i + 1] : nullptr) << where << " at " << i;
    }
}

XMLNodeData* NodeOf(ActionInterpreter& in, const char* variable) {
    ScriptAtom a = in.GetMember(ScriptAtom::FromObjectPtr(in.Root()), variable);
    if (!a.IsObject()) a = in.GetMember(ScriptAtom::FromObjectPtr(in.Global()), variable);
    return a.IsObject() ? XMLNodeOf(a.GetObject()) : nullptr;
}

struct TreeSequence {
    const char* name;
    int32_t version;
    std::string source;  // leaves the document in d and a node taken out of it in x
    std::string written;
};

std::string Element(const std::string& name) {
    return "push \"" + name + "\" 1\n" + Members("d", {}) + "push \"createElement\"\ncallMethod\n";
}

TEST(XMLNodeRecordsTest, TreeOperationsKeepTheSiblingLinksAndFirstChild) {
    const std::string abc = Var("d", NewDocument("<r><a/><b/><c/></r>"));
    const TreeSequence sequences[] = {
        {"RemoveTheFirstChild", 7,
         abc + Var("x", Members("d", {"firstChild", "firstChild"})) + Call(Members("x", {}), "removeNode"),
         "<r><b /><c /></r>"},
        {"RemoveTheLastAndAMiddleChild", 7,
         abc + Var("x", Members("d", {"firstChild", "lastChild"})) + Call(Members("x", {}), "removeNode") +
             Call(Members("d", {"firstChild", "firstChild", "nextSibling"}), "removeNode"),
         "<r><a /></r>"},
        {"AppendMovesANodeFromAnotherParent", 7,
         Var("d", NewDocument("<r><a><p/><q/></a><b/></r>")) + Var("x", Members("d", {"firstChild", "firstChild"})) +
             Call(Members("d", {"firstChild", "lastChild"}), "appendChild", {Members("x", {"firstChild"})}) +
             Call(Members("d", {"firstChild"}), "appendChild", {Members("x", {"firstChild"})}) +
             Call(Members("x", {}), "removeNode"),
         "<r><b><p /></b><q /></r>"},
        {"InsertBeforeTheFirstAMiddleAndUndefined", 7,
         abc + Var("x", Element("n")) +
             Call(Members("d", {"firstChild"}), "insertBefore",
                  {Element("f"), Members("d", {"firstChild", "firstChild"})}) +
             Call(Members("d", {"firstChild"}), "insertBefore",
                  {Element("m"), Members("d", {"firstChild", "lastChild"})}) +
             Call(Members("d", {"firstChild"}), "insertBefore", {Element("u"), "push undefined\n"}) +
             Call(Members("d", {"firstChild"}), "insertBefore",
                  {Members("d", {"firstChild", "firstChild"}), Members("d", {"firstChild", "lastChild"})}),
         "<r><f /><a /><b /><m /><c /><u /></r>"},
        {"ADeepCloneAppendedAndItsSourceCut", 7,
         abc + Var("x", Members("d", {"firstChild"})) +
             Call(Members("d", {}), "appendChild",
                  {"push true 1\n" + Members("x", {}) + "push \"cloneNode\"\ncallMethod\n"}) +
             Call(Members("x", {}), "removeNode") + Call(Members("x", {"firstChild", "nextSibling"}), "removeNode"),
         "<r><a /><b /><c /></r>"},
        {"AParseOverATreeDropsItsLinks", 7,
         abc + Var("x", Members("d", {"firstChild"})) + Call(Members("d", {}), "parseXML", {"push \"<s><t/></s>\"\n"}),
         "<s><t /></s>"},
        // Version 5 keeps its declaration and doctype as hidden children, which the links pass over.
        {"HiddenNodesOfVersion5", 5,
         Var("d", NewDocument("<?xml version='1.0'?><!DOCTYPE r><r><a/></r>")) +
             Call(Members("d", {}), "insertBefore", {Element("n"), Members("d", {"firstChild"})}) +
             Var("x", Element("x")) + Call(Members("d", {}), "appendChild", {Members("x", {})}) +
             Call(Members("x", {}), "removeNode") + Call(Members("d", {"firstChild"}), "removeNode") +
             TraceMembers("d", {"firstChild", "nodeName"}),
         "<?xml version='1.0'?><!DOCTYPE r><r><a /></r>"},
    };
    for (const TreeSequence& s : sequences) {
        ActionInterpreter in;
        ActionRun::Lines(s.version, s.source, &in);
        XMLNodeData* d = NodeOf(in, "d");
        XMLNodeData* x = NodeOf(in, "x");
        ASSERT_NE(d, nullptr) << s.name;
        ASSERT_NE(x, nullptr) << s.name;
        EXPECT_EQ(XMLToString(&in, d), s.written) << s.name;
        ExpectLinked(d, s.version == 5, s.name);
        ExpectLinked(x, s.version == 5, s.name);
        EXPECT_EQ(x->parent, nullptr) << s.name;
        EXPECT_EQ(x->previousSibling, nullptr) << s.name;
        EXPECT_EQ(x->nextSibling, nullptr) << s.name;
    }
}

// Parsed nodes address their text in the document's source: no copies, past ASCII too; a decoded
// value, a name set and a text set later are the node's own, and a clone shares the range.
TEST(XMLNodeRecordsTest, ParsedNodesReadTheirTextFromTheDocumentsSource) {
    ActionInterpreter in;
    XMLDocumentData* doc = XMLNewDocument(&in, "<r\xC3\xA9 k='v'>\xC3\xBC&amp;<s/>t</r\xC3\xA9>");
    ASSERT_EQ(doc->status, kXMLStatusOk);
    ASSERT_NE(doc->source, nullptr);
    XMLNodeData* r = doc->children.at(0);
    XMLNodeData* decoded = r->children.at(0);
    XMLNodeData* s = r->children.at(1);
    XMLNodeData* t = r->children.at(2);
    for (const XMLNodeData* n : {r, decoded, s, t}) {
        EXPECT_EQ(n->source, doc->source);
        EXPECT_TRUE(n->text.empty());
    }
    EXPECT_EQ(r->Name(), "r\xC3\xA9");
    EXPECT_EQ(s->Name(), "s");
    EXPECT_EQ(decoded->textKind, kXMLTextUndecodedValue);
    EXPECT_EQ(decoded->Value(&in), "\xC3\xBC&");
    EXPECT_EQ(decoded->textKind, kXMLTextValue);
    EXPECT_EQ(decoded->source, nullptr);
    NativeCallInfo clone;
    clone.player = &in;
    clone.thisAtom = ScriptAtom::FromObjectPtr(s->GetScriptObject(&in, true));
    clone.methodId = 1;  // cloneNode
    XMLDispatchProc(&in, &clone);
    const XMLNodeData* copy = clone.result.IsObject() ? XMLNodeOf(clone.result.GetObject()) : nullptr;
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->source, doc->source);
    EXPECT_EQ(copy->Name(), "s");
    t->SetValue("w");
    EXPECT_EQ(t->source, nullptr);
    EXPECT_EQ(XMLToString(&in, doc), "<r\xC3\xA9 k=\"v\">\xC3\xBC&amp;<s />w</r\xC3\xA9>");
    s->SetName("q");
    EXPECT_EQ(s->Name(), "q");
    EXPECT_EQ(s->source, nullptr);
}

// Nodes script holds after their documents parsed other text keep reading theirs: the old
// sources live as long as a node addresses them.
TEST(XMLNodeRecordsTest, NodesOfAnEarlierParseKeepTheirSource) {
    constexpr int32_t kNodes = 20;
    const std::string node = "push \"kept\"\ngetVariable\npush reg:1\ngetMember\n";
    const std::string source =
        Var("kept", "push 0\ninitArray\n") +
        Loop("make", kNodes,
             "push \"kept\"\ngetVariable\npush reg:1\n" + NewDocument("<old><n>text</n></old>") +
                 "storeRegister 2\npush \"firstChild\"\ngetMember\npush \"firstChild\"\ngetMember\nsetMember\n"
                 "push \"<new/>\" 1 reg:2\npush \"parseXML\"\ncallMethod\npop\n") +
        Churn(4000) +
        Loop("read", kNodes,
             node + "push \"nodeName\"\ngetMember\ntrace\n" + node +
                 "push \"firstChild\"\ngetMember\npush \"nodeValue\"\ngetMember\ntrace\n" + node +
                 "push \"parentNode\"\ngetMember\npush \"nodeName\"\ngetMember\ntrace\n");
    ActionInterpreter in;
    in.Heap().SetMinCollectBytes(2048);
    const size_t collections = in.Heap().Collections();
    const Lines lines = ActionRun::Lines(7, source, &in);
    EXPECT_GE(in.Heap().Collections(), collections + 3);
    const Lines one = {"n", "text", "old"};
    ASSERT_EQ(lines.size(), one.size() * kNodes);
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], one[i % one.size()]) << i;
}

}  // namespace
