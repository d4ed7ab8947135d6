// zyxhost's command line:
//   zyxhost [OPTIONS] [MOVIE] [STATEMENT ...]
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/studio/host.h"

namespace studio {

extern const char kZyxhostUsage[];

struct CommandLine {
    HostOptions host;
    bool list = false;
    bool help = false;
    bool json = false;
    std::vector<std::string> scripts;  // --script files in order; "-" is standard input
    std::string picturesFolder = ".";
    std::optional<std::string> atomsOf;   // --atoms MOVIE
    std::string soundOut;  // --sound-out: the WAV file the sound is captured into; empty for none
    std::vector<std::string> positional;  // MOVIE, then statements
};

// The command line, or none with a message in *error.
std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& arguments,
                                            std::string* error);

// The statements of a script: one a line, with blank lines and lines starting with ' left out
// and the rest taken without surrounding spaces or line ends.
std::vector<std::string> ScriptStatements(const std::string& text);

// Every statement of the run: those on the command line, then those of each script in order.
// False with a message when a script cannot be read.
bool CollectStatements(const CommandLine& line, std::vector<std::string>* statements,
                       std::string* error);

}  // namespace studio
