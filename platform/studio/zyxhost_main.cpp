// zyxhost: loads the plugin into a host stand-in, opens a movie file as a host
// movie object and runs statements on it; or lists what the plugin registered.
//   zyxhost [OPTIONS] [MOVIE] [STATEMENT ...]
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>
#endif

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "platform/engine/base/engine_control.h"
#include "platform/studio/atom_tree.h"
#include "platform/studio/command_line.h"
#include "platform/studio/engine_errors.h"
#include "platform/studio/host.h"
#include "platform/studio/zyxhost_run.h"

namespace {

constexpr int kCannotRun = 2;

int CannotRun(const std::string& message) {
    std::fprintf(stderr, "zyxhost: %s\n", message.c_str());
    return kCannotRun;
}

int ListDeclarations(studio::Host& host) {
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

int RunStatements(studio::Host& host, const studio::CommandLine& line,
                  const std::vector<std::string>& statements) {
    const std::string& moviePath = line.positional.front();
    OSErr error = noErr;
    studio::Object* movie = host.NewMovieObjectFromFile(moviePath, &error);
    if (movie == nullptr) {
        return CannotRun("cannot open the movie file " + moviePath + ": " +
                         studio::DescribeMovieFileError(error));
    }
    studio::SessionOptions options;
    options.picturesFolder = line.picturesFolder;
    options.json = line.json;
    options.warnings = &std::cerr;
    options.openMovie = [&host](const std::string& path, OSErr* openError) {
        return host.NewMovieObjectFromFile(path, openError);
    };
    studio::Session session(host, movie, options);
    std::string problem;
    if (!session.Prepare(statements, &problem) || !session.Run(std::cout, &problem)) {
        return CannotRun(problem);
    }
    return 0;
}

// --atoms: the tree on standard output, and for a movie that does not open the usual message.
int ShowAtoms(const studio::CommandLine& line) {
    if (!line.positional.empty()) {
        return CannotRun("--atoms takes no statements (see --help)");
    }
    std::vector<engine_control::AtomLine> atoms;
    const std::string& moviePath = *line.atomsOf;
    const OSErr error = engine_control::MovieFileAtoms(moviePath, &atoms);
    std::fputs(studio::AtomTreeText(atoms, engine_control::LastRefusal()).c_str(), stdout);
    if (error != noErr) {
        return CannotRun("cannot open the movie file " + moviePath + ": " +
                         studio::DescribeMovieFileError(error));
    }
    return 0;
}

// The arguments after the program's name, in UTF-8. Windows hands main its arguments in the
// local code page, so there they are read again from the wide command line.
std::vector<std::string> Utf8Arguments(int argc, char** argv) {
#ifdef _WIN32
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide != nullptr) {
        std::vector<std::string> arguments;
        for (int i = 1; i < count; ++i) {
            int length = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
            std::string argument(static_cast<std::size_t>(length > 0 ? length : 1), '\0');
            WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, argument.data(), length, nullptr, nullptr);
            argument.pop_back();  // the terminating zero
            arguments.push_back(argument);
        }
        LocalFree(wide);
        return arguments;
    }
#endif
    return std::vector<std::string>(argv + 1, argv + argc);
}

// The output is the same bytes on every system: no CR added before each LF on Windows.
void UseBinaryStreams() {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    _setmode(_fileno(stdin), _O_BINARY);
#endif
}

}  // namespace

int main(int argc, char** argv) {
    UseBinaryStreams();
    std::string error;
    std::optional<studio::CommandLine> line =
        studio::ParseCommandLine(Utf8Arguments(argc, argv), &error);
    if (!line) {
        return CannotRun(error + " (see --help)");
    }
    if (line->help) {
        std::fputs(studio::kZyxhostUsage, stdout);
        return 0;
    }
    if (line->atomsOf) {
        return ShowAtoms(*line);
    }
    std::vector<std::string> statements;
    if (!line->list) {
        if (line->positional.empty()) {
            return CannotRun("no movie given (see --help)");
        }
        if (!studio::CollectStatements(*line, &statements, &error)) {
            return CannotRun(error);
        }
    }
    // Movies run on a clock that starts at 0 and moves only with wait(MS), so
    // that a run gives the same output every time.
    engine_control::UseTestClock(true);
    if (!line->soundOut.empty()) {
        engine_control::UseSoundCapture(line->soundOut);
    }
    studio::Host host(line->host);
    if (!host.Load(&error)) {
        return CannotRun(error);
    }
    const int status = line->list ? ListDeclarations(host) : RunStatements(host, *line, statements);
    if (!line->soundOut.empty() && !engine_control::FinishSoundCapture()) {
        return CannotRun("cannot write the sound to " + line->soundOut);
    }
    return status;
}
