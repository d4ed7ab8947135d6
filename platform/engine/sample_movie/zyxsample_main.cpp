// zyxsample: writes the project's sample movie with the engine's Movie Toolbox routines.
//   zyxsample FILE
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/engine/sample_movie/sample_movie.h"

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf(
            "usage: zyxsample FILE\n"
            "Writes a 4-second 160x120 QuickTime movie made by the engine: colour bars with a\n"
            "sliding box and the frame number ('raw ', 10 frames a second), a 440 Hz tone with a\n"
            "beep each second (16-bit 'twos', 22050 Hz), a time code from 01:00:00:00, a name,\n"
            "a copyright and a poster time of 2 s. An existing FILE is replaced.\n");
        return 0;
    }
    if (argc != 2 || argv[1][0] == '\0') {
        std::fprintf(stderr, "usage: zyxsample FILE\n");
        return 2;
    }
    try {
        sample_movie::WriteSampleMovie(argv[1]);
    } catch (const sample_movie::ToolboxFailure& failure) {
        std::fprintf(stderr, "zyxsample: %s failed with error %d writing %s\n", failure.routine,
                     failure.error, argv[1]);
        return 1;
    }
    return 0;
}
