// zyxhost: loads the plugin into a host stand-in and works with what it registered.
//   zyxhost [OPTIONS] [MOVIE] [STATEMENT ...]
// For now it lists the registered declarations; running statements on a movie comes later.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/studio/host.h"

namespace {

constexpr int kCannotRun = 2;

constexpr const char kUsage[] =
    "usage: zyxhost [OPTIONS] [MOVIE] [STATEMENT ...]\n"
    "\n"
    "Loads the plugin, opens MOVIE as a host movie object and runs each STATEMENT on it.\n"
    "\n"
    "options:\n"
    "  --plugin PATH         the plugin file (default: zyxmovie.so next to zyxhost)\n"
    "  --host-version X      the version the host reports (default 2013.03; none: no version)\n"
    "  --without ENTRY       the host lacks that entry (repeatable)\n"
    "  --script FILE         statements one a line, after those given (-: standard input)\n"
    "  --pictures DIR        where pictures and graphics worlds are written (default: .)\n"
    "  --json                one JSON object per statement\n"
    "  --list                print the registered declarations, one a line, and exit\n"
    "  --help                print this text and exit\n";

struct CommandLine {
    studio::HostOptions host;
    bool list = false;
    bool help = false;
    bool json = false;
    std::vector<std::string> scripts;
    std::string picturesFolder = ".";
    std::vector<std::string> positional;  // MOVIE, then statements
};

std::optional<double> ParseVersion(const std::string& text) {
    char* end = nullptr;
    double version = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(version)) {
        return std::nullopt;
    }
    return version;
}

// The command line, or none with a message in *error.
std::optional<CommandLine> ParseCommandLine(int argc, char** argv, std::string* error) {
    CommandLine line;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        auto value = [&](std::string* into) {
            if (i + 1 >= argc) {
                *error = argument + " needs a value";
                return false;
            }
            *into = argv[++i];
            return true;
        };
        std::string text;
        if (argument == "--list") {
            line.list = true;
        } else if (argument == "--help") {
            line.help = true;
        } else if (argument == "--json") {
            line.json = true;
        } else if (argument == "--plugin") {
            if (!value(&line.host.pluginPath)) {
                return std::nullopt;
            }
        } else if (argument == "--pictures") {
            if (!value(&line.picturesFolder)) {
                return std::nullopt;
            }
        } else if (argument == "--script") {
            if (!value(&text)) {
                return std::nullopt;
            }
            line.scripts.push_back(text);
        } else if (argument == "--without") {
            if (!value(&text)) {
                return std::nullopt;
            }
            line.host.without.insert(text);
        } else if (argument == "--host-version") {
            if (!value(&text)) {
                return std::nullopt;
            }
            if (text == "none") {
                line.host.version.reset();
            } else if (std::optional<double> version = ParseVersion(text)) {
                line.host.version = version;
            } else {
                *error = "--host-version wants a number or none, not \"" + text + "\"";
                return std::nullopt;
            }
        } else if (argument.size() > 1 && argument[0] == '-' && argument[1] == '-') {
            *error = "unknown option " + argument;
            return std::nullopt;
        } else {
            line.positional.push_back(argument);
        }
    }
    return line;
}

int CannotRun(const std::string& message) {
    std::fprintf(stderr, "zyxhost: %s\n", message.c_str());
    return kCannotRun;
}

int ListDeclarations(const CommandLine& line) {
    studio::Host host(line.host);
    std::string error;
    if (!host.Load(&error)) {
        return CannotRun(error);
    }
    const studio::Registration* extension = host.movieExtension();
    if (extension == nullptr) {
        std::fprintf(stderr, "zyxhost: the plugin registered no movie extension\n");
        return 0;
    }
    for (const studio::RegisteredMethod& method : extension->methods) {
        std::printf("%s\n", method.declarationText.c_str());
    }
    for (const std::string& problem : extension->problems) {
        std::fprintf(stderr, "zyxhost: %s\n", problem.c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    std::optional<CommandLine> line = ParseCommandLine(argc, argv, &error);
    if (!line) {
        return CannotRun(error + " (see --help)");
    }
    if (line->help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (line->list) {
        return ListDeclarations(*line);
    }
    if (line->positional.empty()) {
        return CannotRun("no movie given (see --help)");
    }
    return CannotRun("running statements on " + line->positional.front() + " is not supported yet");
}
