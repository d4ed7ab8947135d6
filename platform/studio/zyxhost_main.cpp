// zyxhost: loads the plugin into a host stand-in, opens a movie file as a host
// movie object and runs statements on it; or lists what the plugin registered.
//   zyxhost [OPTIONS] [MOVIE] [STATEMENT ...]
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "platform/engine/engine_control.h"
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
                         studio::DescribeEngineError(error));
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

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    std::optional<studio::CommandLine> line =
        studio::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), &error);
    if (!line) {
        return CannotRun(error + " (see --help)");
    }
    if (line->help) {
        std::fputs(studio::kZyxhostUsage, stdout);
        return 0;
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
    studio::Host host(line->host);
    if (!host.Load(&error)) {
        return CannotRun(error);
    }
    return line->list ? ListDeclarations(host) : RunStatements(host, *line, statements);
}
