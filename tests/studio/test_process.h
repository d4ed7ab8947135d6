// What the host's tests need of the process, the shell and the file system, the same on Linux
// and on Windows: a tag for this process, shell quoting, running a command for its output, and
// the file names of the libraries a build makes.
#pragma once

#ifdef _WIN32
#include <process.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace studio_test {

#ifdef _WIN32
constexpr char kLibraryPrefix[] = "";
constexpr char kLibrarySuffix[] = ".dll";
#else
constexpr char kLibraryPrefix[] = "lib";
constexpr char kLibrarySuffix[] = ".so";
#endif

// The file name of a plugin the build makes ("zyxmovie" -> "zyxmovie.so" or "zyxmovie.dll").
inline std::string PluginFileName(const std::string& stem) {
    return stem + kLibrarySuffix;
}

// The file name of a library the build makes ("qtengine" -> "libqtengine.so" or "qtengine.dll").
inline std::string LibraryFileName(const std::string& stem) {
    return kLibraryPrefix + stem + kLibrarySuffix;
}

// This process's number, for names that must not clash with another test's.
inline std::string ProcessTag() {
#ifdef _WIN32
    return std::to_string(_getpid());
#else
    return std::to_string(getpid());
#endif
}

// One word for the shell that runs RunCommand: sh on Linux, cmd on Windows.
inline std::string ShellQuoted(const std::string& argument) {
#ifdef _WIN32
    std::string quoted = "\"";
    for (char c : argument) {
        quoted += c == '"' ? std::string("\\\"") : std::string(1, c);
    }
    return quoted + "\"";
#else
    std::string quoted = "'";
    for (char c : argument) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
#endif
}

struct CommandRun {
    int exitCode = -1;  // -1: it did not run or did not exit
    std::string out;
};

// Runs a command line through the shell and collects its standard output.
inline CommandRun RunCommand(const std::string& command) {
    CommandRun run;
#ifdef _WIN32
    // cmd /c drops the first and last quote of a line that holds several quoted words.
    std::FILE* pipe = _popen(("\"" + command + "\"").c_str(), "rb");
#else
    std::FILE* pipe = popen(command.c_str(), "r");
#endif
    if (pipe == nullptr) {
        return run;
    }
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        run.out.append(buffer, got);
    }
#ifdef _WIN32
    run.exitCode = _pclose(pipe);
#else
    int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    return run;
}

}  // namespace studio_test
