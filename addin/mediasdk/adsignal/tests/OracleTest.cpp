// The cue decoder against an independent one: the npm scte35 package under node, over the
// corpus the section writer makes. That package reads fewer fields than this decoder, and some
// of them from the wrong place (see oracle/README.md); only what it reads right is compared.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Corpus.h"
#include "CueHelpers.h"
#include "testpeers/npmoracle.h"
#include "testpeers/runprogram.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quenth::testpeers::InstallNpmOracle;
using quenth::testpeers::RunProgram;

namespace {

fs::path sourceFolder() { return fs::path(std::getenv("QUENTH_SOURCE_DIR")) / "addin/mediasdk/adsignal/tests"; }

// The package is installed from the checked-in lockfile once per build folder.
fs::path installedOracle() {
    const fs::path from = sourceFolder() / "oracle";
    const fs::path to = fs::current_path() / "oracle";
    const auto r =
        InstallNpmOracle(from, to, {"package.json", "package-lock.json", "decode.mjs", "register.mjs", "resolve.mjs"},
                         "node_modules/scte35/build/lib/scte35.js");
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    return to;
}

std::vector<Json::Value> oracleDecode(const std::vector<CorpusCue>& corpus) {
    const fs::path oracle = installedOracle();
    std::string input;
    for (const CorpusCue& c : corpus) input += c.base64 + "\n";
    const auto r = RunProgram(
        {"/usr/bin/node", "--import", "file://" + (oracle / "register.mjs").string(), (oracle / "decode.mjs").string()},
        60s, input);
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    std::vector<Json::Value> out;
    std::istringstream lines(r.output);
    Json::CharReaderBuilder builder;
    for (std::string line; std::getline(lines, line);) {
        Json::Value v;
        std::string errors;
        std::istringstream in(line);
        EXPECT_TRUE(Json::parseFromStream(builder, in, &v, &errors)) << errors;
        out.push_back(v);
    }
    return out;
}

// One compared field: the oracle's member, our table and key.
struct Pair {
    const char* oracle;
    const char* ours;
};

int64_t number(const Json::Value& v) { return v.isBool() ? (v.asBool() ? 1 : 0) : int64_t(v.asDouble()); }

int compare(const std::string& cue, const Json::Value& o, const SdkFieldTable* table,
            std::initializer_list<Pair> pairs) {
    int compared = 0;
    for (const Pair& p : pairs) {
        if (!o.isMember(p.oracle)) continue;
        EXPECT_EQ(field(table, p.ours), number(o[p.oracle])) << cue << ": " << p.ours;
        ++compared;
    }
    return compared;
}

}  // namespace

TEST(SCTE35Oracle, CommittedCorpusMatchesItsWriter) {
    const fs::path file = sourceFolder() / "data/corpus.txt";
    std::string written;
    for (const CorpusCue& c : buildCorpus()) written += c.name + " " + c.base64 + "\n";
    if (std::getenv("QUENTH_WRITE_CORPUS")) std::ofstream(file) << written;
    std::ifstream in(file);
    std::stringstream committed;
    committed << in.rdbuf();
    EXPECT_EQ(committed.str(), written) << "run with QUENTH_WRITE_CORPUS=1 to write " << file;
}

TEST(SCTE35Oracle, FieldsBothDecodersReadAgree) {
    const std::vector<CorpusCue> corpus = buildCorpus();
    const std::vector<Json::Value> oracle = oracleDecode(corpus);
    ASSERT_EQ(oracle.size(), corpus.size());
    int compared = 0;
    int oracleFailures = 0;
    for (size_t i = 0; i < corpus.size(); ++i) {
        const std::string& name = corpus[i].name;
        SdkRef<SCTE35Object> cue = decodeCue(corpus[i].base64);
        ASSERT_TRUE(cue) << name;
        SdkRef<SdkFieldTable> section = held(cue->getSectionFields());
        ASSERT_TRUE(section) << name;
        ASSERT_TRUE(field(section.get(), "CRC_32").has_value()) << name;
        const Json::Value& o = oracle[i];
        if (o.isMember("error")) {
            // Its schedule reader and an all-ones command length run it off its own buffer.
            EXPECT_TRUE(name.starts_with("splice_schedule_") || name == "legacy_command_length") << name << ": " << o;
            ++oracleFailures;
            continue;
        }
        compared += compare(name, o, section.get(),
                            {{"tableId", "table_id"},
                             {"selectionSyntaxIndicator", "section_syntax_indicator"},
                             {"privateIndicator", "private_indicator"},
                             {"sectionLength", "section_length"},
                             {"protocolVersion", "protocol_version"},
                             {"encryptedPacket", "encrypted_packet"},
                             {"encryptedAlgorithm", "encryption_algorithm"},
                             {"ptsAdjustment", "pts_adjustment"},
                             {"cwIndex", "cw_index"},
                             {"tier", "reserved_2"},
                             {"spliceCommandLength", "splice_command_length"},
                             {"spliceCommandType", "splice_command_type"}});
        // The package takes the CRC from right after the descriptor loop.
        const bool crcWhereExpected =
            !held(cue->getByteList("alignment_stuffing")) && field(section.get(), "encrypted_packet") == 0;
        if (crcWhereExpected) compared += compare(name, o, section.get(), {{"crc", "CRC_32"}});

        const Json::Value& command = o["spliceCommand"];
        const int64_t type = *field(section.get(), "splice_command_type");
        if (type == 6) {
            SdkRef<SdkFieldTable> t = held(cue->getFieldTable("time_signal"));
            compared += compare(name, command, t.get(), {{"specified", "time_specified_flag"}, {"pts", "pts_time"}});
        } else if (type == 5) {
            SdkRef<SdkFieldTable> t = held(cue->getFieldTable("splice_insert"));
            compared += compare(name, command, t.get(),
                                {{"spliceEventId", "splice_event_id"},
                                 {"spliceEventCancelIndicator", "splice_event_cancel_indicator"},
                                 {"outOfNetworkIndicator", "out_of_network_indicator"},
                                 {"programSpliceFlag", "program_splice_flag"},
                                 {"durationFlag", "duration_flag"},
                                 {"spliceImmediateFlag", "splice_immediate_flag"},
                                 {"componentCount", "component_count"}});
            // It neither steps over components nor reads a splice_time from its own place, so
            // what follows them is compared only for inserts without either.
            SdkRef<SdkFieldTable> time = held(cue->getFieldTable("splice_time"));
            if (field(t.get(), "component_count").value_or(0) == 0 && !time && command.isMember("uniqueProgramId")) {
                compared += compare(name, command, t.get(),
                                    {{"uniqueProgramId", "unique_program_id"},
                                     {"available", "avail_num"},
                                     {"expected", "avails_expected"}});
                SdkRef<scte35::M> map = held(cue->getTableMap("splice_insert"));
                if (command.isMember("breakDuration")) {
                    SdkFieldTable* const* d = map->find("break_duration");
                    ASSERT_NE(d, nullptr) << name;
                    compared += compare(name, command["breakDuration"], *d,
                                        {{"autoReturn", "auto_return"}, {"duration", "duration"}});
                }
            }
        } else if (type == 4) {
            SdkRef<SdkFieldTable> t = held(cue->getFieldTable("splice_count"));
            compared += compare(name, command, t.get(), {{"spliceCount", "splice_count"}});
        }
        if (o.isMember("descriptor")) {
            SdkRef<scte35::L> list = held(cue->getTableList("splice_descriptors"));
            ASSERT_TRUE(list && list->count() > 0) << name;
            const Json::Value& d = o["descriptor"][0];
            compared +=
                compare(name, d, (*list)[0],
                        {{"spliceDescriptorTag", "splice_descriptor_tag"}, {"descriptorLength", "descriptor_length"}});
            const std::string id = d["indentifier"].asString();
            ASSERT_EQ(id.size(), 4u) << name;
            EXPECT_EQ(field((*list)[0], "identifier"),
                      int64_t(uint8_t(id[0])) << 24 | uint8_t(id[1]) << 16 | uint8_t(id[2]) << 8 | uint8_t(id[3]))
                << name;
            ++compared;
        }
    }
    EXPECT_LT(oracleFailures, 4);
    EXPECT_GT(compared, 300);
    std::printf("compared %d fields over %zu cues\n", compared, corpus.size());
}
