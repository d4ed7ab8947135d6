// A process that begins replacing a movie file and never finishes: CreateMovieFile with
// createMovieFileDeleteCurFile makes the file that is to take the old one's place, then the
// process makes the file READY and waits to be killed. With "named" it writes as on a file system
// that makes no unnamed files.
//   replacement_writer TARGET READY [named]
#include <cstdio>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "platform/engine/base/engine_control.h"
#include "platform/engine/base/movie_toolbox.h"
#include "platform/engine/files/file_replacement.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: replacement_writer TARGET READY [named]\n");
        return 2;
    }
    if (argc > 3 && std::string(argv[3]) == "named") {
        engine_control::FailNextCall(std::string(engine::write_steps::kCreateUnnamedFile), ioErr);
    }
    FSSpec spec{};
    if (UTF8PathNameToFSSpec(argv[1], &spec, 0) != noErr) {
        std::fprintf(stderr, "no file at %s\n", argv[1]);
        return 1;
    }
    int16_t file = 0;
    const OSErr error = CreateMovieFile(
        &spec, 0, smSystemScript, createMovieFileDeleteCurFile | createMovieFileDontCreateMovie,
        &file, nullptr);
    if (error != noErr) {
        std::fprintf(stderr, "CreateMovieFile gave %d\n", error);
        return 1;
    }
    std::FILE* ready = std::fopen(argv[2], "wb");
    if (ready == nullptr) {
        return 1;
    }
    std::fclose(ready);
    for (;;) {
#if defined(_WIN32)
        Sleep(1000);
#else
        sleep(1);
#endif
    }
}
