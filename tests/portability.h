// What the tests take from the system beyond standard C++, alike on Linux and on Windows: process
// ids, temporary folders, files and pipes named by paths, environment variables.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

namespace zyx_portability {

inline long ProcessId() {
#if defined(_WIN32)
    return static_cast<long>(_getpid());
#else
    return static_cast<long>(getpid());
#endif
}

// A path as the engine and the host take file names: UTF-8.
inline std::string Utf8(const std::filesystem::path& path) {
    return path.u8string();
}

// A new, empty folder of its own in the system's temporary folder, its name starting with
// `prefix`; an empty path when none can be made.
inline std::filesystem::path MakeTemporaryFolder(const std::string& prefix) {
    std::error_code error;
    const std::filesystem::path parent = std::filesystem::temp_directory_path(error);
    if (error) {
        return {};
    }
    std::random_device seed;
    std::mt19937 numbers(seed() ^ static_cast<unsigned>(ProcessId()));
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path folder =
            parent / (prefix + "-" + std::to_string(ProcessId()) + "-" + std::to_string(numbers()));
        if (std::filesystem::create_directory(folder, error)) {
            return folder;
        }
    }
    return {};
}

// fopen for a path, so that names outside the system code page work on Windows too.
inline std::FILE* OpenFile(const std::filesystem::path& path, const char* mode) {
#if defined(_WIN32)
    const std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
    return _wfopen(path.c_str(), wideMode.c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

// A pipe from a command's standard output, as popen gives.
inline std::FILE* OpenCommandPipe(const std::string& command) {
#if defined(_WIN32)
    return _popen(command.c_str(), "r");
#else
    return popen(command.c_str(), "r");
#endif
}

inline int CloseCommandPipe(std::FILE* pipe) {
#if defined(_WIN32)
    return _pclose(pipe);
#else
    return pclose(pipe);
#endif
}

// Sets an environment variable for this process and the programs it starts.
inline void SetEnvironment(const char* name, const char* value) {
#if defined(_WIN32)
    _putenv_s(name, value);
#else
    setenv(name, value, 1);
#endif
}

}  // namespace zyx_portability
