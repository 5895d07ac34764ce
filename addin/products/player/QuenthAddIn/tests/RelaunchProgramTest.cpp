// The relaunch program: it waits for the add-in's process to end, then starts the bundle's add-in
// without arguments; wrong arguments start nothing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "testpeers/runprogram.h"
#include "testpeers/tempdirectory.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quenth::testpeers::ProgramResult;
using quenth::testpeers::RunProgram;

constexpr auto kPatience = 120s;

// A bundle whose add-in says whether the stand-in had ended when it started, and how many
// arguments it got.
fs::path MakeBundle(const fs::path& folder, const fs::path& gone) {
    const fs::path bundle = folder / "Velnor Quenth Orvane.app";
    fs::create_directories(bundle / "Contents/MacOS");
    const fs::path addin = bundle / "Contents/MacOS/velnorquenthaddin";
    std::ofstream(addin) << "#!/bin/sh\nif [ -e '" << gone.string()
                         << "' ]; then echo after $#; else echo early $#; fi\n";
    fs::permissions(addin, fs::perms::owner_all);
    return bundle;
}

TEST(AddinRelaunch, TheBundlesAddinStartsOnceTheOldProcessEnded) {
    quenth::testpeers::TempDirectory folder("relaunch");
    const fs::path gone = folder.Path() / "gone";
    const fs::path bundle = MakeBundle(folder.Path(), gone);
    // The old add-in: it ends when the test closes its pipe, leaving "gone" behind first. The
    // pipe closes on exec: a relaunch program started while it is open must not hold it.
    int hold[2];
    ASSERT_EQ(pipe2(hold, O_CLOEXEC), 0);
    const pid_t old = fork();
    ASSERT_GE(old, 0);
    if (old == 0) {
        close(hold[1]);
        char byte = 0;
        (void)read(hold[0], &byte, 1);
        std::ofstream(gone) << "gone\n";
        _exit(0);
    }
    close(hold[0]);
    ProgramResult run;
    std::thread relaunch([&] {
        run = RunProgram({RELAUNCH_PROGRAM, bundle.string(), std::to_string(old)}, kPatience);
    });
    close(hold[1]);
    int status = 0;
    EXPECT_EQ(waitpid(old, &status, 0), old);
    relaunch.join();
    EXPECT_EQ(run.exit_code, 0) << run.Describe();
    EXPECT_EQ(run.output, "after 0\n");
}

TEST(AddinRelaunch, WrongArgumentsStartNothing) {
    quenth::testpeers::TempDirectory folder("relaunch-args");
    const fs::path bundle = MakeBundle(folder.Path(), folder.Path() / "gone");
    const std::vector<std::vector<std::string>> cases = {
        {RELAUNCH_PROGRAM},
        {RELAUNCH_PROGRAM, bundle.string()},
        {RELAUNCH_PROGRAM, "relative.app", "1"},
        {RELAUNCH_PROGRAM, bundle.string(), "12x"},
        {RELAUNCH_PROGRAM, bundle.string(), "0"},
        {RELAUNCH_PROGRAM, bundle.string(), "-5"},
        {RELAUNCH_PROGRAM, bundle.string(), "99999999999"},
        {RELAUNCH_PROGRAM, bundle.string(), "1", "extra"},
    };
    for (const auto& arguments : cases) {
        const ProgramResult run = RunProgram(arguments, kPatience);
        EXPECT_EQ(run.exit_code, 2) << arguments.size() << " arguments: " << run.Describe();
        EXPECT_EQ(run.output, "") << run.Describe();
    }
}

}  // namespace
