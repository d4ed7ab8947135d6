// Host objects: movies, folder items, pictures, graphics and exceptions, with reference counts
// and properties; the entries that make, count and read them.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/studio/host_state.h"

namespace studio {
namespace {

char Lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

ObjectKind KindOfClass(const std::string& className) {
    if (EqualIgnoringCase(className, "movie")) {
        return ObjectKind::Movie;
    }
    if (EqualIgnoringCase(className, "folderitem")) {
        return ObjectKind::FolderItem;
    }
    if (EqualIgnoringCase(className, "picture")) {
        return ObjectKind::Picture;
    }
    if (EqualIgnoringCase(className, "graphics")) {
        return ObjectKind::Graphics;
    }
    return ObjectKind::Exception;
}

void Destroy(Host::State& host, Object& object) {
    object.alive = false;
    object.references = 0;
    for (auto& [name, property] : object.properties) {
        if (property.string != nullptr) {
            host.UnlockString(property.string);
        }
    }
    object.properties.clear();
    if (object.dib != nullptr) {
        GlobalFree(object.dib);
        object.dib = nullptr;
    }
    object.pixels = Pixels{};
    object.fromFile.reset();
    object.movie = nullptr;
}

Property* FindProperty(Host::State& host, Object& object, const char* entryName,
                       const char* propertyName, Property::Kind kind) {
    std::optional<std::string> name = CopyPluginText(propertyName, 256);
    if (!name) {
        host.Fault(std::string(entryName) + ": no property name");
        return nullptr;
    }
    auto found = object.properties.find(*name);
    if (found == object.properties.end() || found->second.kind != kind) {
        host.Fault(std::string(entryName) + ": " + host.Key(object) + " has no " +
                   (kind == Property::Kind::String ? "string" : "integer") + " property \"" +
                   *name + "\"");
        return nullptr;
    }
    return &found->second;
}

}  // namespace

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) {
            return false;
        }
    }
    return true;
}

bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
    std::size_t common = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < common; ++i) {
        if (Lower(a[i]) != Lower(b[i])) {
            return Lower(a[i]) < Lower(b[i]);
        }
    }
    return a.size() < b.size();
}

std::optional<std::string> CopyPluginText(const char* text, std::size_t limit) {
    if (text == nullptr) {
        return std::nullopt;
    }
    return std::string(text, strnlen(text, limit));
}

std::optional<std::string> Host::State::KnownClass(std::string_view name) const {
    for (const std::string& known : options.classes) {
        if (EqualIgnoringCase(known, name)) {
            return known;
        }
    }
    return std::nullopt;
}

Object* Host::State::MakeObject(const std::string& className, ObjectKind kind) {
    auto made = std::make_unique<Object>();
    made->id = static_cast<uint32_t>(objects.size() + 1);
    made->className = className;
    made->kind = kind;
    made->references = 1;
    made->alive = true;
    if (kind == ObjectKind::Exception) {
        made->properties["Message"] = Property{Property::Kind::String, nullptr, 0};
        made->properties["ErrorNumber"] = Property{Property::Kind::Integer, nullptr, 0};
    }
    Object* object = made.get();
    objects.push_back(std::move(made));
    objectAt[object] = object;
    return object;
}

Object* Host::State::ObjectAt(const void* reference) {
    if (reference != nullptr && reference == lastObjectFound) {
        return lastObjectFound;
    }
    auto found = objectAt.find(reference);
    if (found == objectAt.end()) {
        return nullptr;
    }
    lastObjectFound = found->second;
    return found->second;
}

Object* Host::State::FindObject(const void* reference, const char* context) {
    Object* found = ObjectAt(reference);
    if (found == nullptr) {
        char address[16];
        std::snprintf(address, sizeof address, "%p", reference);
        Fault(std::string(context) + ": unknown object reference " + address);
        return nullptr;
    }
    if (!found->alive) {
        Fault(std::string(context) + ": object " + std::to_string(found->id) + " (" +
              found->className + ") is already destroyed");
        return nullptr;
    }
    return found;
}

void Host::State::LockObject(Object* object) {
    ++object->references;
}

void Host::State::UnlockObject(Object* object) {
    if (--object->references <= 0) {
        Destroy(*this, *object);
    }
}

std::string Host::State::Key(const Object& object) const {
    return "object " + std::to_string(object.id) + " (" + object.className + ")";
}

namespace entry {

void* GetMovieMovie(Host::State& host, void* movie) {
    if (movie == nullptr) {
        host.Fault("getMovieMovie: nil object");
        return nullptr;
    }
    Object* found = host.FindObject(movie, "getMovieMovie");
    if (found == nullptr) {
        return nullptr;
    }
    if (found->kind != ObjectKind::Movie) {
        host.Fault("getMovieMovie: " + host.Key(*found) + " is not a movie");
        return nullptr;
    }
    return found->movie;
}

void* NewInstance(Host::State& host, const char* className) {
    std::optional<std::string> name = CopyPluginText(className, 256);
    if (!name) {
        host.Fault("PluginNewInstance: no class name");
        return nullptr;
    }
    std::optional<std::string> known = host.KnownClass(*name);
    if (!known) {
        return nullptr;
    }
    return host.MakeObject(*known, KindOfClass(*known));
}

uint8_t SetPropValueString(Host::State& host, void* object, const char* property, void* value) {
    Object* found = host.FindObject(object, "REALSetPropValueString");
    if (found == nullptr) {
        return false;
    }
    String* string = nullptr;
    if (value != nullptr) {
        string = host.FindString(value, "REALSetPropValueString");
        if (string == nullptr) {
            return false;
        }
    }
    Property* slot =
        FindProperty(host, *found, "REALSetPropValueString", property, Property::Kind::String);
    if (slot == nullptr) {
        return false;
    }
    // Lock the new value before letting the old go: they may be the same string.
    if (string != nullptr) {
        host.LockString(string);
    }
    if (slot->string != nullptr) {
        host.UnlockString(slot->string);
    }
    slot->string = string;
    return true;
}

uint8_t SetPropValueInt(Host::State& host, void* object, const char* property, int32_t value) {
    Object* found = host.FindObject(object, "REALSetPropValueInt");
    if (found == nullptr) {
        return false;
    }
    Property* slot =
        FindProperty(host, *found, "REALSetPropValueInt", property, Property::Kind::Integer);
    if (slot == nullptr) {
        return false;
    }
    slot->integer = value;
    return true;
}

void LockObject(Host::State& host, void* object) {
    if (object == nullptr) {
        return;
    }
    if (Object* found = host.FindObject(object, "REALLockObject")) {
        host.LockObject(found);
    }
}

void UnlockObject(Host::State& host, void* object) {
    if (object == nullptr) {
        return;
    }
    if (Object* found = host.FindObject(object, "REALUnlockObject")) {
        host.UnlockObject(found);
    }
}

void* PathFromFolderItem(Host::State& host, void* folderItem) {
    if (folderItem == nullptr) {
        host.Fault("REALpathFromFolderItem: nil object");
        return nullptr;
    }
    Object* found = host.FindObject(folderItem, "REALpathFromFolderItem");
    if (found == nullptr) {
        return nullptr;
    }
    if (found->kind != ObjectKind::FolderItem) {
        host.Fault("REALpathFromFolderItem: " + host.Key(*found) + " is not a folder item");
        return nullptr;
    }
    return host.MakeString(found->nativePath, kUTF8);
}

}  // namespace entry
}  // namespace studio
