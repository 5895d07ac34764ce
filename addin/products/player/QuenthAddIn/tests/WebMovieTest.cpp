// The program plays a movie named by an http: URL: the loopback meeting server (data/
// login_server.py) serves it and the headless frames show it as they show the same file. A server
// that cannot be reached, answers an error or breaks off ends the run with its message, which
// never shows the URL's query.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "LoginServer.h"
#include "ProgramRun.h"
#include "testpeers/loopbackports.h"
#include "testpeers/runprogram.h"
#include "testpeers/tempdirectory.h"

namespace {

namespace fs = std::filesystem;
using namespace addinrun;
using quenth::testpeers::RunProgram;
constexpr auto kRunLimit = std::chrono::seconds(120);

class WebMovie : public ::testing::Test {
protected:
    void SetUp() override {
        addinrun::UseOwnHome(m_folder.Path());
        const auto started = m_server.Start();
        ASSERT_TRUE(started.ok()) << started.message();
    }
    fs::path Folder() const { return m_folder.Path(); }
    LoginServer& Server() { return m_server; }
    quenth::testpeers::ProgramResult Play(const std::string& url) {
        return RunProgram({Program(), "--frames", (Folder() / "frames").string(), "--seconds", "1", url}, kRunLimit);
    }

private:
    quenth::testpeers::TempDirectory m_folder{"addinweb"};
    LoginServer m_server{KeyToneMovie()};
};

TEST_F(WebMovie, AMovieFromAnHttpServerPlaysAsItsFileDoes) {
    const auto web = Play(Server().Base() + "/movies/keytone.dwz");
    ASSERT_EQ(web.exit_code, 0) << web.Describe();
    EXPECT_NE(Server().Requests().find("/movies/keytone.dwz\n"), std::string::npos) << Server().Requests();
    const std::vector<FrameLine> lines = FrameLines(web.output);
    ASSERT_FALSE(lines.empty()) << web.output;
    const Image first = ReadPng(lines[0].path);
    ASSERT_EQ(first.width, kStageSize);
    EXPECT_EQ(first.At(40, 40), kGround);
    // The same frame as the file gives.
    const auto local =
        RunProgram({Program(), "--frames", (Folder() / "local").string(), "--seconds", "1", KeyToneMovie()}, kRunLimit);
    ASSERT_EQ(local.exit_code, 0) << local.Describe();
    const std::vector<FrameLine> localLines = FrameLines(local.output);
    ASSERT_FALSE(localLines.empty()) << local.output;
    EXPECT_EQ(lines[0].checksum, localLines[0].checksum);
}

TEST_F(WebMovie, AMovieThatCannotBeFetchedEndsTheRunWithItsReason) {
    const std::string closed = "http://127.0.0.1:" + std::to_string(quenth::testpeers::PickFreeLoopbackPort());
    struct Case {
        std::string url;
        std::string message;
    };
    const std::vector<Case> cases = {
        {Server().Base() + "/nothing/here.dwz?session=tok-secret", "the server answered status 404"},
        {Server().Base() + "/broken/keytone.dwz?session=tok-secret", "the transfer broke off"},
        {closed + "/movies/keytone.dwz?session=tok-secret", "the server cannot be reached"},
        {"ftp://127.0.0.1/keytone.dwz?session=tok-secret", "only file, http and https movies are opened"},
    };
    for (const Case& c : cases) {
        const auto run = Play(c.url);
        EXPECT_EQ(run.exit_code, 1) << run.Describe();
        EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.Describe();
        // The query can hold a session token: it is never shown.
        EXPECT_EQ(run.errors.find("tok-secret"), std::string::npos) << run.Describe();
        EXPECT_EQ(run.output.find("ready\n"), std::string::npos) << run.Describe();
    }
}

}  // namespace
