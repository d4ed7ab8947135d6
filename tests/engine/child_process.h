// A program the test starts and ends as a crash would end it (kill -9, TerminateProcess), so that
// what a process leaves behind when it dies can be seen.
#pragma once

#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace engine_test {

class ChildProcess {
  public:
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments) {
#if defined(_WIN32)
        std::string line = Quoted(program);
        for (const std::string& argument : arguments) {
            line += " " + Quoted(argument);
        }
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        started_ = CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                  nullptr, &startup, &process_) != 0;
#else
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        started_ = posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), environ) == 0;
#endif
    }
    ~ChildProcess() {
        Kill();
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const {
        return started_;
    }

    // Ends the process at once, without letting it tidy up, and waits until it has ended.
    void Kill() {
        if (!started_) {
            return;
        }
        started_ = false;
#if defined(_WIN32)
        TerminateProcess(process_.hProcess, 9);
        WaitForSingleObject(process_.hProcess, INFINITE);
        CloseHandle(process_.hThread);
        CloseHandle(process_.hProcess);
#else
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
#endif
    }

  private:
#if defined(_WIN32)
    static std::string Quoted(const std::string& argument) {
        return "\"" + argument + "\"";
    }
    PROCESS_INFORMATION process_{};
#else
    pid_t pid_ = -1;
#endif
    bool started_ = false;
};

}  // namespace engine_test
