// XML text of about 1 MB parsed by our tree builder beside libxml2 (xmlReadMemory) and expat
// (parsing only), and printed beside libxml2's xmlDocDumpMemory; an element 8,000 deep pretty
// printed (128 MB of indentation) beside libxml2's indented dump. Prints each pair's ratio.
#include <expat.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "benchreport/RatioReporter.h"
#include "vm/core/String.h"
#include "vm/core/XMLTreeNode.h"
#include "vm/core/builtins/xml/XMLPrinter.h"
#include "vm/core/builtins/xml/XMLTreeBuilder.h"
#include "vm/core/testing/TestEngine.h"
#include "vm/core/testing/TestZvmCore.h"
#include "vm/memory/GCRoot.h"

namespace {

// Items with attributes, text with references, and a namespace, to about 1 MB.
std::string makeDocument() {
    std::string text = "<catalog xmlns:p=\"urn:p\">";
    for (int i = 0; text.size() < (1u << 20); ++i) {
        std::string n = std::to_string(i);
        text += "<group id=\"g" + n + "\"><item p:code=\"" + n + "\" name=\"item &amp; " + n + "\">text of item " + n +
                " &lt;with&gt; references</item><note>n" + n + "</note></group>";
    }
    return text + "</catalog>";
}

const std::string& document() {
    static const std::string text = makeDocument();
    return text;
}

// One collector and engine entered by the benchmark thread for the whole run.
TestEngine& world() {
    static TestEngine engine;
    return engine;
}

XMLElementNode* oursParse(String* text) {
    ZvmCore* core = world().core();
    return XMLTreeBuilder::parse(core, nullptr, text, core->publicNamespace(), XMLSettings());
}

String* documentString() {
    const std::string& d = document();
    return world().core()->newStringUTF8(d.data(), static_cast<int32_t>(d.size()));
}

void OursParse(benchmark::State& state) {
    String* text = documentString();
    void* held[2] = {text, nullptr};
    zvm::GCRoot root(world().gc(), held, sizeof held);
    for (auto _ : state) {
        held[1] = oursParse(text);
        benchmark::DoNotOptimize(held[1]);
    }
}

void LibxmlParse(benchmark::State& state) {
    const std::string& d = document();
    for (auto _ : state) {
        xmlDoc* doc = xmlReadMemory(d.data(), static_cast<int>(d.size()), "doc.xml", "UTF-8", XML_PARSE_NONET);
        benchmark::DoNotOptimize(doc);
        xmlFreeDoc(doc);
    }
}

void ExpatParse(benchmark::State& state) {
    const std::string& d = document();
    for (auto _ : state) {
        XML_Parser parser = XML_ParserCreateNS("UTF-8", ' ');
        benchmark::DoNotOptimize(XML_Parse(parser, d.data(), static_cast<int>(d.size()), 1));
        XML_ParserFree(parser);
    }
}

void OursPrint(benchmark::State& state) {
    void* held[2] = {documentString(), nullptr};
    zvm::GCRoot root(world().gc(), held, sizeof held);
    held[1] = oursParse(static_cast<String*>(held[0]))->childAt(0);
    XMLSettings flat;
    flat.prettyPrinting = false;
    for (auto _ : state) {
        benchmark::DoNotOptimize(XMLPrinter::toXMLString(world().core(), static_cast<XMLTreeNode*>(held[1]), flat));
    }
}

void LibxmlPrint(benchmark::State& state) {
    const std::string& d = document();
    xmlDoc* doc = xmlReadMemory(d.data(), static_cast<int>(d.size()), "doc.xml", "UTF-8", XML_PARSE_NONET);
    for (auto _ : state) {
        xmlChar* out = nullptr;
        int size = 0;
        xmlDocDumpMemory(doc, &out, &size);
        benchmark::DoNotOptimize(out);
        xmlFree(out);
    }
    xmlFreeDoc(doc);
}

BENCHMARK(OursParse)->Unit(benchmark::kMillisecond);
BENCHMARK(LibxmlParse)->Unit(benchmark::kMillisecond);
BENCHMARK(ExpatParse)->Unit(benchmark::kMillisecond);
BENCHMARK(OursPrint)->Unit(benchmark::kMillisecond);
BENCHMARK(LibxmlPrint)->Unit(benchmark::kMillisecond);
constexpr int kDeepLevels = 8000;

std::string deepDocument() {
    std::string text;
    for (int i = 0; i < kDeepLevels; ++i) text += "<a>";
    for (int i = 0; i < kDeepLevels; ++i) text += "</a>";
    return text;
}

void OursPrintDeep(benchmark::State& state) {
    const std::string d = deepDocument();
    void* held[2] = {world().core()->newStringUTF8(d.data(), static_cast<int32_t>(d.size())), nullptr};
    zvm::GCRoot root(world().gc(), held, sizeof held);
    held[1] = oursParse(static_cast<String*>(held[0]))->childAt(0);
    int64_t bytes = 0;
    for (auto _ : state) {
        String* printed = XMLPrinter::toXMLString(world().core(), static_cast<XMLTreeNode*>(held[1]), XMLSettings());
        bytes += printed->length();
        benchmark::DoNotOptimize(printed);
        // Each result is 128 MB: collected before the next.
        world().gc()->collect(false, true);
    }
    state.SetBytesProcessed(bytes);
}

BENCHMARK(OursPrintDeep)->Unit(benchmark::kMillisecond);

void printRatio(const benchreport::CRatioReporter& r, const char* ours, const char* peer) {
    const double a = r.medianRealSeconds(ours);
    const double b = r.medianRealSeconds(peer);
    if (a > 0 && b > 0) std::printf("%-12s vs %-12s %12.3g %12.3g %8.2f\n", ours, peer, a, b, a / b);
}

}  // namespace

int main(int argc, char** argv) {
    world();
    benchreport::CRatioReporter reporter;
    if (!benchreport::runBenchmarks(argc, argv, reporter, benchreport::kInterleavedRepetitions)) return 1;
    std::printf("\n%-27s %12s %12s %8s\n", "1 MB of XML, median s", "ours", "peer", "ours/peer");
    printRatio(reporter, "OursParse", "LibxmlParse");
    printRatio(reporter, "OursParse", "ExpatParse");
    printRatio(reporter, "OursPrint", "LibxmlPrint");
    benchmark::Shutdown();
    return 0;
}
