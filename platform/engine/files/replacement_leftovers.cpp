#include "platform/engine/files/replacement_leftovers.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string_view>
#include <system_error>

#if defined(_WIN32)
#include "platform/win32/win32.h"
#else
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace engine {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPrefix = ".qtengine-";
constexpr std::string_view kSuffix = ".writing";

// Who wrote a file: the machine (its name, hashed), the process and when that process started,
// so that a process number used again later is not taken for the writer.
struct Writer {
    uint32_t machine = 0;
    uint32_t process = 0;
    uint64_t started = 0;
};

uint32_t Fnv1a(std::string_view text) {
    uint32_t hash = 2166136261u;
    for (const char c : text) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    }
    return hash;
}

#if defined(_WIN32)
std::string MachineName() {
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD length = sizeof name;
    return GetComputerNameA(name, &length) ? std::string(name, length) : std::string();
}

uint64_t FromFileTime(const FILETIME& time) {
    return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// When the process started, while it runs; none once it has ended.
std::optional<uint64_t> StartOfRunningProcess(HANDLE process) {
    FILETIME created, exited, kernel, user;
    DWORD exitCode = 0;
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user) ||
        !GetExitCodeProcess(process, &exitCode) || exitCode != STILL_ACTIVE) {
        return std::nullopt;
    }
    return FromFileTime(created);
}

uint32_t ThisProcess() {
    return static_cast<uint32_t>(GetCurrentProcessId());
}

uint64_t ThisProcessStart() {
    return StartOfRunningProcess(GetCurrentProcess()).value_or(0);
}

bool IsRunning(const Writer& writer) {
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, writer.process);
    if (process == nullptr) {
        // A process that is there but not ours to ask about may still be writing.
        return GetLastError() == ERROR_ACCESS_DENIED;
    }
    const std::optional<uint64_t> started = StartOfRunningProcess(process);
    CloseHandle(process);
    return started == writer.started;
}
#else
std::string MachineName() {
    char name[256] = {};
    return gethostname(name, sizeof name - 1) == 0 ? std::string(name) : std::string();
}

// The start time (clock ticks after boot) of a process that has not ended, from
// /proc/PID/stat; none when there is no such process or it is a zombie.
std::optional<uint64_t> StartOfRunningProcess(uint32_t process) {
    std::ifstream file("/proc/" + std::to_string(process) + "/stat");
    std::string stat;
    if (!file || !std::getline(file, stat)) {
        return std::nullopt;
    }
    // The name in parentheses may hold spaces; the fields after it start with the state (3).
    const std::size_t nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos) {
        return std::nullopt;
    }
    std::string_view rest = std::string_view(stat).substr(nameEnd + 1);
    constexpr int kStateField = 3;
    constexpr int kStartTimeField = 22;
    for (int field = kStateField; field <= kStartTimeField; ++field) {
        const std::size_t begin = rest.find_first_not_of(' ');
        if (begin == std::string_view::npos) {
            return std::nullopt;
        }
        rest.remove_prefix(begin);
        const std::size_t end = std::min(rest.find(' '), rest.size());
        const std::string_view value = rest.substr(0, end);
        if (field == kStateField && (value == "Z" || value == "X")) {
            return std::nullopt;
        }
        if (field == kStartTimeField) {
            uint64_t started = 0;
            const auto parsed = std::from_chars(value.data(), value.data() + value.size(), started);
            return parsed.ec == std::errc() ? std::optional<uint64_t>(started) : std::nullopt;
        }
        rest.remove_prefix(end);
    }
    return std::nullopt;
}

uint32_t ThisProcess() {
    return static_cast<uint32_t>(getpid());
}

uint64_t ThisProcessStart() {
    return StartOfRunningProcess(ThisProcess()).value_or(0);
}

bool IsRunning(const Writer& writer) {
    if (!StartOfRunningProcess(ThisProcess())) {
        // No /proc to read: only whether the number is taken can be told.
        return kill(static_cast<pid_t>(writer.process), 0) == 0 || errno == EPERM;
    }
    return StartOfRunningProcess(writer.process) == writer.started;
}
#endif

uint32_t ThisMachine() {
    static const uint32_t machine = Fnv1a(MachineName());
    return machine;
}

const Writer& ThisWriter() {
    static const Writer writer{ThisMachine(), ThisProcess(), ThisProcessStart()};
    return writer;
}

// Takes one unsigned number ended by '-' (or the end) off the front of `text`.
template <typename Number>
bool TakeNumber(std::string_view& text, int base, Number* number) {
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), *number, base);
    if (parsed.ec != std::errc() || parsed.ptr == text.data()) {
        return false;
    }
    text.remove_prefix(static_cast<std::size_t>(parsed.ptr - text.data()));
    if (!text.empty() && text.front() == '-') {
        text.remove_prefix(1);
    }
    return true;
}

// The writer a leaf name of WrittenFileName's form tells; none for any other name.
std::optional<Writer> WriterOf(std::string_view leaf) {
    if (leaf.size() <= kPrefix.size() + kSuffix.size() ||
        leaf.substr(0, kPrefix.size()) != kPrefix ||
        leaf.substr(leaf.size() - kSuffix.size()) != kSuffix) {
        return std::nullopt;
    }
    std::string_view fields =
        leaf.substr(kPrefix.size(), leaf.size() - kPrefix.size() - kSuffix.size());
    Writer writer;
    unsigned number = 0;
    if (!TakeNumber(fields, 16, &writer.machine) || !TakeNumber(fields, 10, &writer.process) ||
        !TakeNumber(fields, 10, &writer.started) || !TakeNumber(fields, 10, &number) ||
        !fields.empty()) {
        return std::nullopt;
    }
    return writer;
}

bool IsLeftover(const fs::path& leaf) {
    const std::optional<Writer> writer = WriterOf(leaf.u8string());
    return writer && writer->machine == ThisMachine() && !IsRunning(*writer);
}

}  // namespace

std::string WrittenFileName(unsigned number) {
    const Writer& writer = ThisWriter();
    char fields[80];
    std::snprintf(fields, sizeof fields, "%08x-%lu-%llu-%u", writer.machine,
                  static_cast<unsigned long>(writer.process),
                  static_cast<unsigned long long>(writer.started), number);
    return std::string(kPrefix) + fields + std::string(kSuffix);
}

void SweepLeftovers(const fs::path& folder) {
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        std::error_code ignored;
        if (entry->is_regular_file(ignored) && IsLeftover(entry->path().filename())) {
            fs::remove(entry->path(), ignored);
        }
    }
}

}  // namespace engine
