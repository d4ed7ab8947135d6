// Loading a plugin. Each host loads a private copy of the file, so the plugin's static state is
// fresh for every host; copies are never unloaded, as on the real host.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/studio/host_state.h"

namespace studio {
namespace {

std::string DefaultPluginPath() {
    char exe[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0) {
        return "zyxmovie.so";
    }
    std::string path(exe, static_cast<std::size_t>(length));
    return path.substr(0, path.rfind('/') + 1) + "zyxmovie.so";
}

bool SetError(std::string* error, const std::string& message) {
    if (error != nullptr) {
        *error = message;
    }
    return false;
}

// Copies the file to a new private path; "" when that fails.
std::string PrivateCopy(const std::string& path) {
    std::ifstream source(path, std::ios::binary);
    if (!source) {
        return "";
    }
    std::string copy = "/tmp/zyxhost-plugin-XXXXXX";
    int descriptor = mkstemp(copy.data());
    if (descriptor < 0) {
        return "";
    }
    close(descriptor);
    std::ofstream target(copy, std::ios::binary | std::ios::trunc);
    target << source.rdbuf();
    target.close();
    if (!target || !source) {
        unlink(copy.c_str());
        return "";
    }
    return copy;
}

}  // namespace

bool Host::Load(std::string* error) {
    State& host = *state_;
    if (host.plugin != nullptr) {
        return SetError(error, "this host has loaded its plugin already");
    }
    std::string path =
        host.options.pluginPath.empty() ? DefaultPluginPath() : host.options.pluginPath;
    std::string copy = PrivateCopy(path);
    if (copy.empty()) {
        return SetError(error, "cannot read the plugin file " + path);
    }
    void* handle = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    // The mapping keeps the copy alive; its name is no longer needed.
    unlink(copy.c_str());
    if (handle == nullptr) {
        const char* why = dlerror();
        return SetError(error, "cannot load " + path + ": " + (why != nullptr ? why : "?"));
    }
    host.plugin = handle;
    auto main = reinterpret_cast<records::PluginMainFunction>(dlsym(handle, "REALPluginMain"));
    if (main == nullptr) {
        return SetError(error, path + " has no REALPluginMain");
    }
    main(reinterpret_cast<records::Resolver>(host.resolver->code));
    return true;
}

void* Host::PluginSymbol(const char* name) const {
    return state_->plugin != nullptr ? dlsym(state_->plugin, name) : nullptr;
}

}  // namespace studio
