// The Host object: its options, what it observed, and the objects and strings its users make.
#include "platform/studio/host.h"

#include "platform/studio/host_state.h"

namespace studio {

Value Value::Integer(int32_t v) {
    Value value;
    value.kind = Kind::Integer;
    value.integer = v;
    return value;
}

Value Value::Boolean(uint8_t v) {
    Value value;
    value.kind = Kind::Boolean;
    value.boolean = v;
    return value;
}

Value Value::Double(double v) {
    Value value;
    value.kind = Kind::Double;
    value.number = v;
    return value;
}

Value Value::Text(String* s) {
    Value value;
    value.kind = Kind::String;
    value.string = s;
    return value;
}

Value Value::Reference(Object* o) {
    Value value;
    value.kind = Kind::Object;
    value.object = o;
    return value;
}

Argument Argument::ByRef(int32_t* variable) {
    Argument argument(Value::None());
    argument.integerVariable = variable;
    return argument;
}

Argument Argument::ByRef(double* variable) {
    Argument argument(Value::None());
    argument.doubleVariable = variable;
    return argument;
}

std::string Describe(const Ledger& ledger) {
    std::string text;
    for (const auto& [key, count] : ledger.references) {
        text += key + ": " + std::to_string(count) + "\n";
    }
    text += "string data outstanding: " + std::to_string(ledger.outstandingStringData) + "\n";
    return text;
}

Host::State::State(HostOptions hostOptions) : options(std::move(hostOptions)) {}

Host::State::~State() {
    ReleaseEntries(*this);
    // Pictures still alive give their bitmaps back to the global heap.
    for (auto& object : objects) {
        if (object->dib != nullptr) {
            GlobalFree(object->dib);
        }
    }
}

void Host::State::Fault(std::string text) {
    faults.push_back(std::move(text));
}

Host::Host(HostOptions options) : state_(std::make_unique<State>(std::move(options))) {
    MakeEntries(*state_);
}

Host::~Host() = default;

const HostOptions& Host::options() const {
    return state_->options;
}

Resolver Host::resolver() const {
    return reinterpret_cast<Resolver>(state_->resolver);
}

std::optional<int32_t> Host::announcedLevel() const {
    return state_->announcedLevel;
}

int Host::enterMoviesCalls() const {
    return state_->enterMoviesCalls;
}

const std::vector<Registration>& Host::registrations() const {
    return state_->registrations;
}

const Registration* Host::movieExtension() const {
    for (const Registration& registration : state_->registrations) {
        if (EqualIgnoringCase(registration.className, "movie")) {
            return &registration;
        }
    }
    return nullptr;
}

std::vector<const RegisteredMethod*> Host::MethodsNamed(const std::string& name) const {
    std::vector<const RegisteredMethod*> found;
    if (const Registration* extension = movieExtension()) {
        for (const RegisteredMethod& method : extension->methods) {
            if (EqualIgnoringCase(method.declaration.name, name)) {
                found.push_back(&method);
            }
        }
    }
    return found;
}

int Host::ResolverQueries(const std::string& entryName) const {
    auto found = state_->resolverQueries.find(entryName);
    return found == state_->resolverQueries.end() ? 0 : found->second;
}

int Host::TotalResolverQueries() const {
    int total = 0;
    for (const auto& [name, count] : state_->resolverQueries) {
        total += count;
    }
    return total;
}

std::vector<std::string> Host::EntryCalls() const {
    std::map<const void*, std::string> names;
    for (const auto& [name, address] : state_->entries) {
        names[address] = name;
    }
    names[state_->lenB] = "LenB";
    std::vector<std::string> calls;
    calls.reserve(state_->entryCalls.size());
    for (const void* address : state_->entryCalls) {
        calls.push_back(names.at(address));
    }
    return calls;
}

void Host::ClearEntryCalls() {
    state_->entryCalls.clear();
}

Ledger Host::ledger() const {
    Ledger ledger;
    for (const auto& string : state_->strings) {
        if (string->alive) {
            ledger.references[state_->Key(*string)] = string->references;
        }
    }
    for (const auto& object : state_->objects) {
        if (object->alive) {
            ledger.references[state_->Key(*object)] = object->references;
        }
    }
    ledger.outstandingStringData = static_cast<int>(state_->stringData.size());
    return ledger;
}

const std::vector<RaisedException>& Host::raised() const {
    return state_->raised;
}

void Host::ClearRaised() {
    state_->raised.clear();
}

const std::vector<std::string>& Host::faults() const {
    return state_->faults;
}

String* Host::NewString(const std::string& bytes, uint32_t encoding) {
    return state_->MakeString(bytes, encoding);
}

Object* Host::NewMovieObject(Movie movie) {
    Object* object =
        state_->MakeObject(state_->KnownClass("movie").value_or("movie"), ObjectKind::Movie);
    object->movie = movie;
    return object;
}

Object* Host::NewFolderItem(const std::string& nativePathUtf8) {
    Object* object = state_->MakeObject(state_->KnownClass("folderitem").value_or("folderitem"),
                                        ObjectKind::FolderItem);
    object->nativePath = nativePathUtf8;
    return object;
}

Object* Host::NewGraphics() {
    return state_->MakeObject(state_->KnownClass("graphics").value_or("graphics"),
                              ObjectKind::Graphics);
}

void Host::Release(String* string) {
    if (string == nullptr) {
        return;
    }
    if (String* found = state_->FindString(string, "Release")) {
        state_->UnlockString(found);
    }
}

void Host::Release(Object* object) {
    if (object == nullptr) {
        return;
    }
    if (Object* found = state_->FindObject(object, "Release")) {
        state_->UnlockObject(found);
    }
}

void Host::Lock(Object* object) {
    if (Object* found = state_->FindObject(object, "Lock")) {
        state_->LockObject(found);
    }
}

namespace {

const String* KnownString(const Host::State& host, const String* string) {
    auto found = host.stringAt.find(string);
    return found != host.stringAt.end() && found->second->alive ? found->second : nullptr;
}

const Object* KnownObject(const Host::State& host, const Object* object) {
    auto found = host.objectAt.find(object);
    return found != host.objectAt.end() && found->second->alive ? found->second : nullptr;
}

}  // namespace

std::string Host::Bytes(const String* string) const {
    const String* known = KnownString(*state_, string);
    return known != nullptr ? std::string(State::Text(*known)) : std::string();
}

uint32_t Host::EncodingOf(const String* string) const {
    const String* known = KnownString(*state_, string);
    return known != nullptr ? known->encoding : kUnknownEncoding;
}

std::string Host::ClassOf(const Object* object) const {
    const Object* known = KnownObject(*state_, object);
    return known != nullptr ? known->className : std::string();
}

int Host::ReferenceCount(const String* string) const {
    const String* known = KnownString(*state_, string);
    return known != nullptr ? known->references : 0;
}

int Host::ReferenceCount(const Object* object) const {
    const Object* known = KnownObject(*state_, object);
    return known != nullptr ? known->references : 0;
}

bool Host::IsLive(const Object* object) const {
    return KnownObject(*state_, object) != nullptr;
}

std::optional<std::string> Host::StringProperty(const Object* object,
                                                const std::string& name) const {
    const Object* known = KnownObject(*state_, object);
    if (known == nullptr) {
        return std::nullopt;
    }
    auto found = known->properties.find(name);
    if (found == known->properties.end() || found->second.kind != Property::Kind::String) {
        return std::nullopt;
    }
    return Utf8Text(found->second.string);
}

std::optional<int32_t> Host::IntegerProperty(const Object* object, const std::string& name) const {
    const Object* known = KnownObject(*state_, object);
    if (known == nullptr) {
        return std::nullopt;
    }
    auto found = known->properties.find(name);
    if (found == known->properties.end() || found->second.kind != Property::Kind::Integer) {
        return std::nullopt;
    }
    return found->second.integer;
}

Movie Host::MovieOf(const Object* object) const {
    const Object* known = KnownObject(*state_, object);
    return known != nullptr && known->kind == ObjectKind::Movie ? known->movie : nullptr;
}

bool Host::PictureSize(const Object* picture, int* width, int* height) const {
    const Object* known = KnownObject(*state_, picture);
    if (known == nullptr || known->kind != ObjectKind::Picture) {
        return false;
    }
    *width = known->pixels.width;
    *height = known->pixels.height;
    return true;
}

bool Host::WritePictureBMP(const Object* picture, const std::string& path) const {
    const Object* known = KnownObject(*state_, picture);
    return known != nullptr && known->kind == ObjectKind::Picture && WriteBMP(known->pixels, path);
}

}  // namespace studio
