// Runs statements on a movie through the plugin, as zyxhost does, then keeps the process and its
// windows up, delivering their messages, until told to go: full-screen playback held on the
// screen while a program outside Wine takes a screenshot of it.
//   full_screen_hold MOVIE READY_FILE DONE_FILE STATEMENT...
// READY_FILE is written once the statements ran; the program ends when DONE_FILE appears, or
// after a minute.
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "platform/engine/base/engine_control.h"
#include "platform/studio/engine_errors.h"
#include "platform/studio/host.h"
#include "platform/studio/zyxhost_run.h"

namespace {

constexpr int kHoldAtMostMilliseconds = 60000;
constexpr int kPollMilliseconds = 20;

int Fail(const std::string& message) {
    std::fprintf(stderr, "full_screen_hold: %s\n", message.c_str());
    return 2;
}

void HoldUntil(const std::filesystem::path& done) {
    for (int waited = 0; waited < kHoldAtMostMilliseconds; waited += kPollMilliseconds) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&message);
        }
        if (std::filesystem::exists(done)) {
            return;
        }
        Sleep(kPollMilliseconds);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        return Fail("usage: full_screen_hold MOVIE READY_FILE DONE_FILE STATEMENT...");
    }
    engine_control::UseTestClock(true);
    studio::Host host(studio::HostOptions{});
    std::string error;
    if (!host.Load(&error)) {
        return Fail(error);
    }
    OSErr openError = noErr;
    studio::Object* movie = host.NewMovieObjectFromFile(argv[1], &openError);
    if (movie == nullptr) {
        return Fail(std::string("cannot open ") + argv[1] + ": " +
                    studio::DescribeEngineError(openError));
    }
    studio::SessionOptions options;
    options.warnings = &std::cerr;
    studio::Session session(host, movie, options);
    const std::vector<std::string> statements(argv + 4, argv + argc);
    if (!session.Prepare(statements, &error) || !session.Run(std::cout, &error)) {
        return Fail(error);
    }
    std::cout.flush();
    std::ofstream(argv[2]) << "ready\n";
    HoldUntil(argv[3]);
    return 0;
}
