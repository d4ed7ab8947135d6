// Start-up entries, and reading the class definition a plugin registers. The record is read
// by its structure version: level 9 has 25 words and 16-byte method items, levels 10 to 12 have
// 29 words and 24-byte items. Nothing past the record or the method list is touched.
#include <cstring>
#include <string>

#include "platform/studio/call_shapes.h"
#include "platform/studio/host_state.h"

namespace studio {
namespace {

constexpr uint32_t kLargestMethodCount = 4096;

uint32_t WordAt(const void* base, std::size_t index) {
    uint32_t word;
    std::memcpy(&word, static_cast<const char*>(base) + index * 4, sizeof word);
    return word;
}

void* PointerAt(const void* base, std::size_t index) {
    void* pointer;
    std::memcpy(&pointer, static_cast<const char*>(base) + index * 4, sizeof pointer);
    return pointer;
}

RegisteredMethod ReadMethod(const char* item, std::size_t index, Registration& registration) {
    records::MethodItem read{};
    std::memcpy(&read, item, registration.methodItemSize);
    RegisteredMethod method;
    method.index = index;
    method.function = read.function;
    method.setter = read.setter;
    method.flags = read.flags;
    std::string where = "method " + std::to_string(index);
    std::optional<std::string> text = CopyPluginText(read.declaration);
    if (!text) {
        registration.problems.push_back(where + ": no declaration");
    } else {
        method.declarationText = *text;
        std::string error;
        if (std::optional<Declaration> parsed = ParseDeclaration(*text, &error)) {
            method.declaration = *parsed;
        } else {
            registration.problems.push_back(where + " \"" + *text + "\": " + error);
        }
    }
    if (method.function == nullptr) {
        registration.problems.push_back(where + ": no function");
    }
    return method;
}

// A method the host could not call is the plugin's fault or the host's, found at registration
// rather than at its first call.
void CheckShapes(Host::State& host, const Registration& registration) {
    for (const RegisteredMethod& method : registration.methods) {
        if (method.declaration.name.empty()) {
            continue;  // a problem of the registration already
        }
        std::vector<std::string> shapes = {ShapeOf(method.declaration)};
        if (method.setter != nullptr && method.declaration.result != Type::None) {
            shapes.push_back(SetterShapeOf(method.declaration));
        }
        for (const std::string& shape : shapes) {
            if (FindShapeCall(shape) == nullptr) {
                host.Fault("PluginRegisterClassExtension: method " + std::to_string(method.index) +
                           " \"" + method.declarationText +
                           "\": the host cannot make a call of the shape " + shape);
            }
        }
    }
}

}  // namespace

Registration ReadRegistration(const void* record, std::optional<int32_t> announcedLevel) {
    Registration registration;
    registration.record = record;
    if (record == nullptr) {
        registration.problems.push_back("no definition record");
        return registration;
    }
    registration.level = WordAt(record, records::kWordVersion);
    std::size_t wordCount;
    if (registration.level == 9) {
        wordCount = records::kLevel9DefinitionWords;
        registration.methodItemSize = records::kLevel9MethodItemSize;
    } else if (registration.level >= 10 && registration.level <= 12) {
        wordCount = records::kDefinitionWords;
        registration.methodItemSize = records::kMethodItemSize;
    } else {
        registration.problems.push_back("unknown structure version " +
                                        std::to_string(registration.level));
        return registration;
    }
    if (announcedLevel && static_cast<uint32_t>(*announcedLevel) != registration.level) {
        registration.problems.push_back("structure version " + std::to_string(registration.level) +
                                        " but level " + std::to_string(*announcedLevel) +
                                        " was announced");
    }
    for (std::size_t word = 0; word < wordCount; ++word) {
        registration.words.push_back(WordAt(record, word));
    }

    std::optional<std::string> className =
        CopyPluginText(static_cast<const char*>(PointerAt(record, records::kWordClassName)), 256);
    if (className) {
        registration.className = *className;
    } else {
        registration.problems.push_back("no class name");
    }

    const char* list = static_cast<const char*>(PointerAt(record, records::kWordMethods));
    uint32_t count = registration.words[records::kWordMethodCount];
    if (count > kLargestMethodCount) {
        registration.problems.push_back("method count " + std::to_string(count) +
                                        " is not believable");
        return registration;
    }
    if (count > 0 && list == nullptr) {
        registration.problems.push_back("no method list for " + std::to_string(count) + " methods");
        return registration;
    }
    for (uint32_t index = 0; index < count; ++index) {
        registration.methods.push_back(
            ReadMethod(list + index * registration.methodItemSize, index, registration));
    }
    return registration;
}

namespace entry {

void RegisterPluginVersion(Host::State& host, int32_t level) {
    host.announcedLevel = level;
}

double GetRBVersion(Host::State& host) {
    return host.options.version.value_or(0.0);
}

int32_t EnterMovies(Host::State& host) {
    ++host.enterMoviesCalls;
    return host.options.enterMoviesAnswer;
}

void RegisterClassExtension(Host::State& host, void* definition) {
    host.registrations.push_back(ReadRegistration(definition, host.announcedLevel));
    CheckShapes(host, host.registrations.back());
}

}  // namespace entry
}  // namespace studio
