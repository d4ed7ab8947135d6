// Loading a plugin. Each host loads a private copy of the file, so the plugin's static state is
// fresh for every host; copies are never unloaded, as on the real host. Paths are UTF-8 inside
// the host, and wide only at the Windows routines.
#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <atomic>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "platform/studio/host_state.h"

namespace studio {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr char kDefaultPluginName[] = "zyxmovie.dll";
constexpr char kCopySuffix[] = ".dll";
#else
constexpr char kDefaultPluginName[] = "zyxmovie.so";
constexpr char kCopySuffix[] = ".so";
#endif

fs::path RunningProgram() {
#ifdef _WIN32
    std::wstring name(32768, L'\0');
    DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    name.resize(length);
    return fs::path(name);
#else
    std::error_code failed;
    fs::path program = fs::read_symlink("/proc/self/exe", failed);
    return failed ? fs::path() : program;
#endif
}

std::string DefaultPluginPath() {
    fs::path program = RunningProgram();
    if (program.empty()) {
        return kDefaultPluginName;
    }
    return program.replace_filename(kDefaultPluginName).u8string();
}

bool SetError(std::string* error, const std::string& message) {
    if (error != nullptr) {
        *error = message;
    }
    return false;
}

// A name for a new copy: a random number for this process, and a count of the copies it made.
std::string UniqueCopyName() {
    static const unsigned process = std::random_device{}();
    static std::atomic<unsigned> made{0};
    return "zyxhost-plugin-" + std::to_string(process) + "-" + std::to_string(made.fetch_add(1)) +
           kCopySuffix;
}

#ifdef _WIN32
fs::path CopiesRoot() {
    std::error_code failed;
    return fs::temp_directory_path(failed) / "zyxhost-plugins";
}

// Windows keeps the file of a loaded copy, so copies outlive their process. Each process keeps
// its copies in a folder of its own, marked by a file it holds open until it ends; the folders of
// processes that ended are swept when the next process makes its folder.
constexpr wchar_t kAliveMark[] = L"alive";

// Only an ended process lets its mark go; a live one's folder stays whole. A folder without a
// mark is one a sweep could not empty, or one being made, whose maker then makes another.
bool HasEnded(const fs::path& folder) {
    return DeleteFileW((folder / kAliveMark).c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
}

// The folder's copies, then the folder. What cannot go now stays for a later sweep: the
// folders hold files only, and mingw's remove_all can loop for ever on a file it cannot remove.
void RemoveEndedFolder(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code failed;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, failed)) {
        files.push_back(entry.path());
    }
    for (const fs::path& file : files) {
        DeleteFileW(file.c_str());
    }
    RemoveDirectoryW(folder.c_str());
}

void SweepEndedProcesses(const fs::path& root) {
    std::error_code failed;
    for (const fs::directory_entry& entry : fs::directory_iterator(root, failed)) {
        std::error_code ignored;
        if (entry.is_directory(ignored) && HasEnded(entry.path())) {
            RemoveEndedFolder(entry.path());
        }
    }
}

fs::path MakeProcessFolder() {
    const fs::path root = CopiesRoot();
    std::error_code failed;
    fs::create_directories(root, failed);
    SweepEndedProcesses(root);
    std::random_device draw;
    for (int attempt = 0; attempt < 16; ++attempt) {
        fs::path folder = root / ("process-" + std::to_string(draw()));
        if (!fs::create_directory(folder, failed)) {
            continue;
        }
        // Held open, without sharing deletion, for the rest of the process.
        HANDLE mark = CreateFileW((folder / kAliveMark).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                  nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (mark != INVALID_HANDLE_VALUE) {
            return folder;
        }
    }
    return root;
}

fs::path CopiesFolder() {
    static const fs::path folder = MakeProcessFolder();
    return folder;
}

// Windows gives every user a temporary folder of their own, and the copies are in this process's
// folder there.
bool IsPrivateFolder(const fs::path&) {
    return true;
}

// The process's folder stays for its other copies; a loaded copy's file stays too, until the
// process has ended (SweepEndedProcesses).
void RemoveCopiesFolder(const fs::path&) {}
#else
// A folder of its own for each copy, made by mkdtemp (mode 0700) in the temporary folder, so that
// no other user can put a file there or swap the copy before it is loaded; empty when none can be
// made. It goes once the copy is loaded (RemoveCopy).
fs::path CopiesFolder() {
    std::error_code failed;
    const fs::path parent = fs::temp_directory_path(failed);
    if (failed) {
        return {};
    }
    std::string folder = (parent / "zyxhost-plugin-XXXXXX").string();
    return mkdtemp(folder.data()) != nullptr ? fs::path(folder) : fs::path();
}

// A real folder (not a link), this user's, which no one else may enter or write in.
bool IsPrivateFolder(const fs::path& folder) {
    struct stat status;
    return lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
           status.st_uid == geteuid() && (status.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

// The loaded image keeps the copy's file, so its folder can go as soon as it is loaded.
void RemoveCopiesFolder(const fs::path& folder) {
    std::error_code ignored;
    fs::remove(folder, ignored);
}
#endif

void RemoveCopy(const fs::path& copy) {
    std::error_code ignored;
    fs::remove(copy, ignored);
    RemoveCopiesFolder(copy.parent_path());
}

// Copies the file to a new private path; empty when that fails.
fs::path PrivateCopy(const fs::path& source) {
    std::error_code failed;
    if (!fs::is_regular_file(source, failed)) {
        return {};
    }
    const fs::path folder = CopiesFolder();
    if (folder.empty()) {
        return {};
    }
    for (int attempt = 0; attempt < 16; ++attempt) {
        fs::path copy = folder / UniqueCopyName();
        failed.clear();
        // Refuses to overwrite: a name taken by another copy is drawn again.
        if (fs::copy_file(source, copy, fs::copy_options::none, failed)) {
            return copy;
        }
    }
    RemoveCopiesFolder(folder);
    return {};
}

#ifdef _WIN32
void* OpenLibrary(const fs::path& copy, std::string* why) {
    HMODULE module = LoadLibraryW(copy.c_str());
    if (module == nullptr) {
        *why = "Windows error " + std::to_string(GetLastError());
    }
    return reinterpret_cast<void*>(module);
}

void* LibrarySymbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}
#else
void* OpenLibrary(const fs::path& copy, std::string* why) {
    void* handle = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* text = dlerror();
        *why = text != nullptr ? text : "?";
    }
    return handle;
}

void* LibrarySymbol(void* library, const char* name) {
    return dlsym(library, name);
}
#endif

}  // namespace

bool Host::Load(std::string* error) {
    State& host = *state_;
    if (host.plugin != nullptr) {
        return SetError(error, "this host has loaded its plugin already");
    }
    if (host.resolver == nullptr) {
        return SetError(error, "this host has no entries to offer a plugin");
    }
    std::string path =
        host.options.pluginPath.empty() ? DefaultPluginPath() : host.options.pluginPath;
    fs::path copy = PrivateCopy(fs::u8path(path));
    if (copy.empty()) {
        return SetError(error, "cannot read the plugin file " + path);
    }
    if (!IsPrivateFolder(copy.parent_path())) {
        RemoveCopy(copy);
        return SetError(error, "the folder of the plugin's copy is not this user's alone: " +
                                   copy.parent_path().u8string());
    }
    std::string why;
    void* handle = OpenLibrary(copy, &why);
    RemoveCopy(copy);
    if (handle == nullptr) {
        return SetError(error, "cannot load " + path + ": " + why);
    }
    host.plugin = handle;
    auto main =
        reinterpret_cast<records::PluginMainFunction>(LibrarySymbol(handle, "REALPluginMain"));
    if (main == nullptr) {
        return SetError(error, path + " has no REALPluginMain");
    }
    main(reinterpret_cast<records::Resolver>(host.resolver));
    return true;
}

void* Host::PluginSymbol(const char* name) const {
    return state_->plugin != nullptr ? LibrarySymbol(state_->plugin, name) : nullptr;
}

}  // namespace studio
