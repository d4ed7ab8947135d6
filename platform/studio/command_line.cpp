#include "platform/studio/command_line.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

namespace studio {

#ifdef _WIN32
#define ZYX_DEFAULT_PLUGIN "zyxmovie.dll"
#else
#define ZYX_DEFAULT_PLUGIN "zyxmovie.so"
#endif

const char kZyxhostUsage[] =
    "usage: zyxhost [OPTIONS] [MOVIE] [STATEMENT ...]\n"
    "\n"
    "Loads the plugin, opens MOVIE as a host movie object and runs each STATEMENT on it,\n"
    "printing one line per statement. Every statement is checked before any runs.\n"
    "\n"
    "statements:\n"
    "  Name  Name(value, ...)   call a method (overloads chosen by the number of arguments)\n"
    "  Name = value             assign a computed property\n"
    "  var = value              set a variable (it keeps the type of its first value)\n"
    "  var = gworld(W, H)       make a white offscreen graphics world; var holds its handle\n"
    "  wait(MS)                 move the clock on by MS milliseconds and service the movies\n"
    "values: -12  &hFF  1.5  2e-3  true  false  nil  \"text\" (\"\" is nil)  variable names;\n"
    "a string names a file for a folderitem, or a movie file for a movie parameter.\n"
    "\n"
    "options:\n"
    "  --plugin PATH         the plugin file (default: " ZYX_DEFAULT_PLUGIN
    " next to zyxhost)\n"
    "  --host-version X      the version the host reports (default 2013.03; none: no version)\n"
    "  --without ENTRY       the host lacks that entry (repeatable)\n"
    "  --script FILE         statements one a line, after those given (-: standard input;\n"
    "                        blank lines and lines starting with ' are skipped)\n"
    "  --pictures DIR        where pictures and graphics worlds are written (default: .)\n"
    "  --json                one JSON object per statement\n"
    "  --sound-out FILE      capture the movies' sound into FILE, a WAV file (16-bit PCM,\n"
    "                        48000 Hz stereo) written when the tool ends; wait(MS) captures\n"
    "                        exactly MS milliseconds\n"
    "  --list                print the registered declarations, one a line, and exit\n"
    "  --atoms MOVIE         print MOVIE's atom tree as the engine reads it (type, offset,\n"
    "                        size, and read, kept, padding or passed over), marking where\n"
    "                        the engine refused the file, and exit\n"
    "  --help                print this text and exit\n"
    "\n"
    "Exit status 0 when every statement ran (with --atoms: when the movie opens); 2 when one\n"
    "cannot run or a movie cannot be opened, with the engine's error and the atom path where\n"
    "it refused the file.\n";

namespace {

std::optional<double> ParseVersion(const std::string& text) {
    char* end = nullptr;
    double version = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(version)) {
        return std::nullopt;
    }
    return version;
}

bool SetHostVersion(const std::string& text, CommandLine* line, std::string* error) {
    if (text == "none") {
        line->host.version.reset();
    } else if (std::optional<double> version = ParseVersion(text)) {
        line->host.version = version;
    } else {
        *error = "--host-version wants a number or none, not \"" + text + "\"";
        return false;
    }
    return true;
}

std::string Trimmed(const std::string& text) {
    const char* spaces = " \t\r\n";
    std::size_t first = text.find_first_not_of(spaces);
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(spaces) - first + 1);
}

}  // namespace

std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& arguments,
                                            std::string* error) {
    CommandLine line;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        bool takesValue = argument == "--plugin" || argument == "--pictures" ||
                          argument == "--script" || argument == "--without" ||
                          argument == "--host-version" || argument == "--atoms" ||
                          argument == "--sound-out";
        if (takesValue && i + 1 >= arguments.size()) {
            *error = argument + " needs a value";
            return std::nullopt;
        }
        const std::string value = takesValue ? arguments[++i] : std::string();
        if (argument == "--list") {
            line.list = true;
        } else if (argument == "--help") {
            line.help = true;
        } else if (argument == "--json") {
            line.json = true;
        } else if (argument == "--plugin") {
            line.host.pluginPath = value;
        } else if (argument == "--pictures") {
            line.picturesFolder = value;
        } else if (argument == "--atoms") {
            line.atomsOf = value;
        } else if (argument == "--sound-out") {
            line.soundOut = value;
        } else if (argument == "--script") {
            line.scripts.push_back(value);
        } else if (argument == "--without") {
            line.host.without.insert(value);
        } else if (argument == "--host-version") {
            if (!SetHostVersion(value, &line, error)) {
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

std::vector<std::string> ScriptStatements(const std::string& text) {
    std::vector<std::string> statements;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::string statement = Trimmed(line);
        if (!statement.empty() && statement[0] != '\'') {
            statements.push_back(statement);
        }
    }
    return statements;
}

bool CollectStatements(const CommandLine& line, std::vector<std::string>* statements,
                       std::string* error) {
    if (line.positional.size() > 1) {
        statements->assign(line.positional.begin() + 1, line.positional.end());
    }
    for (const std::string& script : line.scripts) {
        std::string text;
        if (script == "-") {
            text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        } else {
            std::ifstream file(std::filesystem::u8path(script), std::ios::binary);
            if (!file) {
                *error = "cannot read the script " + script;
                return false;
            }
            text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        }
        std::vector<std::string> more = ScriptStatements(text);
        statements->insert(statements->end(), more.begin(), more.end());
    }
    return true;
}

}  // namespace studio
