#pragma once
// The program's command line:
//   velnorquenthaddin [-dwzUrlRedirectfromCef URL] [-donotlaunch 1] [-key value ...]
//                     [--frames DIR] [--seconds N] [--verbose] [MOVIE | URL | quenthpro:LINK]
// "-key value" pairs fill the user defaults' argument domain (as the browser shell passes them);
// a "quenthpro:" link is the URL scheme's request, never a default; one other word is the
// document to open. "--frames DIR --seconds N" runs headless and writes the stage's frames;
// "--seconds N" alone ends a windowed run after N seconds.
#include "commandline/CommandLine.h"

#include <map>
#include <string>
#include <vector>

struct LaunchArguments {
    std::map<std::string, std::string> argumentDomain;
    // The document named on the command line (a path or a URL), else empty.
    std::string document;
    // The "quenthpro:" link, else empty.
    std::string schemeLink;
    // Headless capture: the folder, and how long to play (seconds, above 0; a windowed run
    // without them plays until its window closes).
    std::string framesFolder;
    double seconds = 0;
    // "--verbose": the runtime's trace lines also on standard error.
    bool verbose = false;

    bool Headless() const { return !framesFolder.empty(); }
};

// Bounds of what the parser takes from outside.
constexpr size_t kMaxLaunchArguments = 256;
constexpr size_t kMaxLaunchKeyLength = 64;
constexpr size_t kMaxLaunchValueLength = 8192;
constexpr double kMaxCaptureSeconds = 24 * 3600;

// A last "-key" without a value is ignored. False with the reason in `error` for a command line
// the program cannot run with: a key of other characters than letters, digits, "_" and ".", two documents, "--frames"
// without "--seconds", a number of seconds that is not a positive number, or
// more or longer arguments than the bounds above.
bool ParseLaunchArguments(const std::vector<std::string>& arguments, LaunchArguments* out, std::string* error);

// The program's switches on the programs' shared parser (--help, --version, both option forms);
// the user defaults' "-key value" pairs and the document stay its words.
quenth::CommandLine LaunchCommandLine();
// What ParseLaunchArguments reads of a parsed command line: its words, then "--frames DIR" and
// "--seconds N" when given.
std::vector<std::string> LaunchWords(const quenth::CommandLine& line);

// The usage text, for errors and --help.
const char* LaunchUsage();
