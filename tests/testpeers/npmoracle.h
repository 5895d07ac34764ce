#pragma once
// InstallNpmOracle: installs an npm package used as an independent decoder from a checked-in
// lockfile (`npm ci`) into a folder of the build tree, once. Test processes that run side by side
// share the folder, so the install holds an exclusive lock on "<to>.lock" and is skipped when the
// marker file is already there.
//
//   const fs::path to = fs::current_path() / "oracle";
//   ProgramResult r = InstallNpmOracle(from, to, {"package.json", "package-lock.json", "decode.mjs"},
//                                      "node_modules/scte35/package.json");
//   EXPECT_EQ(r.exit_code, 0) << r.Describe();

#include <filesystem>
#include <initializer_list>

#include "testpeers/runprogram.h"

namespace quenth::testpeers {

// Copies `files` from `from` and runs npm ci there unless `to / marker` exists. An install that is
// skipped answers a started result with exit code 0.
ProgramResult InstallNpmOracle(const std::filesystem::path& from, const std::filesystem::path& to,
                               std::initializer_list<const char*> files,
                               const std::filesystem::path& marker);

}  // namespace quenth::testpeers
