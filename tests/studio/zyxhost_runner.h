// Running the zyxhost binary from a test: its exit status, standard output and standard error.
#pragma once

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "studio_support.h"
#include "test_process.h"
#include "tests/temporary_folder.h"

namespace studio_test {

struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

struct ToolInput {
    std::string standardInput;     // what the tool reads from standard input
    std::string workingDirectory;  // empty: the test's own
};

inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline ToolRun RunZyxhost(const std::vector<std::string>& arguments, const ToolInput& input = {}) {
    const zyx_test::TemporaryFolder folder("zyxhost-run");
    const std::string errPath = folder.File("stderr.txt");
    const std::string inPath = folder.File("stdin.txt");
    std::ofstream(inPath, std::ios::binary) << input.standardInput;
    std::string command;
    if (!input.workingDirectory.empty()) {
#ifdef _WIN32
        command = "cd /d " + ShellQuoted(input.workingDirectory) + " && ";
#else
        command = "cd " + ShellQuoted(input.workingDirectory) + " && ";
#endif
    }
    command += ShellQuoted(BinPath("zyxhost"));
    for (const std::string& argument : arguments) {
        command += " " + ShellQuoted(argument);
    }
    command += " <" + ShellQuoted(inPath) + " 2>" + ShellQuoted(errPath);
    CommandRun ran = RunCommand(command);
    ToolRun run;
    run.exitCode = ran.exitCode;
    run.out = ran.out;
    run.err = ReadWholeFile(errPath);
    return run;
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace studio_test
