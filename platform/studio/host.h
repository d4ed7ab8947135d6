// The stand-in for the Real Studio host: it loads a private copy of a plugin, answers the host
// entries by name, keeps host objects and strings with reference counts, reads the class
// extension the plugin registers and calls its methods by declaration.
//
// Tests and zyxhost use this interface. Each Host is independent: it loads its own copy of the
// plugin file, and its resolver and entries are bound to it, so several hosts can live side by
// side in one process.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/studio/declaration.h"
#include "quicktime/quicktime.h"

namespace studio {

// Host text encodings.
enum Encoding : uint32_t {
    kMacRoman = 0,
    kWindowsLatin1 = 0x500,
    kASCII = 0x600,
    kUTF8 = 0x08000100,
    kUnknownEncoding = 0xFFFF,
};

// Names of the host's language (methods, properties, variables, classes) are matched without
// regard to case.
bool EqualIgnoringCase(std::string_view a, std::string_view b);
struct CaseInsensitiveLess {
    bool operator()(const std::string& a, const std::string& b) const;
};

// A host string. The first four words are the record layout that old hosts expose: word 1 points
// to the storage, whose text begins one byte in; word 3 is the byte count. The storage always
// has one readable byte after the text.
struct String;
// A host object: a movie, folder item, picture, graphics object or exception.
struct Object;

struct HostOptions {
    // The version "REALGetRBVersion" reports; none: the host lacks that entry.
    std::optional<double> version = 2013.03;
    // Entry names the host leaves out (the resolver answers null for them).
    std::set<std::string> without;
    // The classes "PluginNewInstance" can make, matched without regard to case.
    std::set<std::string> classes = {"UnsupportedOperationException",
                                     "RuntimeException",
                                     "movie",
                                     "folderitem",
                                     "picture",
                                     "graphics"};
    // What "REALenterMovies" answers.
    int32_t enterMoviesAnswer = 1;
    // Make the byte after every string's text (and after string-data text) nonzero, so that a
    // plugin relying on a terminating zero there is caught.
    bool nonzeroByteAfterText = false;
    // The plugin file to load (UTF-8); empty: zyxmovie.so, or zyxmovie.dll on Windows, next to the
    // running program.
    std::string pluginPath;
    // Keep the log of entry calls that Host::EntryCalls gives. Off, an entry call costs one test
    // of this flag and nothing is kept.
    bool logEntryCalls = false;
};

// The class extension as the host read it when the plugin registered it.
struct RegisteredMethod {
    std::size_t index = 0;
    void* function = nullptr;
    void* setter = nullptr;
    std::string declarationText;
    uint32_t flags = 0;
    Declaration declaration;  // parsed from declarationText
};

struct Registration {
    const void* record = nullptr;    // the address the plugin passed
    uint32_t level = 0;              // word 0 of the record
    std::vector<uint32_t> words;     // the record's words as read at registration: 25 at level 9,
                                     // 29 at levels 10 to 12
    std::size_t methodItemSize = 0;  // 16 at level 9, 24 above
    std::string className;
    std::vector<RegisteredMethod> methods;  // in list order
    std::vector<std::string> problems;      // what the host could not read or parse
};

// Reference counts of every live object and string, and the string-data records handed out and
// not yet disposed of. Equal ledgers mean a call left every count as it found it.
struct Ledger {
    std::map<std::string, int> references;  // "object 3 (movie)" or "string 7 \"abc\"" -> count
    int outstandingStringData = 0;
    bool operator==(const Ledger& other) const {
        return references == other.references &&
               outstandingStringData == other.outstandingStringData;
    }
    bool operator!=(const Ledger& other) const { return !(*this == other); }
};
std::string Describe(const Ledger& ledger);

struct RaisedException {
    std::string className;
    std::string message;  // UTF-8
    int32_t errorNumber = 0;
};

// A value passed to or returned from a plugin method.
struct Value {
    enum class Kind { None, Integer, Boolean, Double, String, Object };
    Kind kind = Kind::None;
    int32_t integer = 0;
    uint8_t boolean = 0;  // the raw byte
    double number = 0.0;
    String* string = nullptr;
    Object* object = nullptr;

    static Value None() { return {}; }
    static Value Integer(int32_t v);
    static Value Boolean(uint8_t v);
    static Value Double(double v);
    static Value Text(String* s);
    static Value Reference(Object* o);
};

// An argument of a call: a value, or for a byref parameter the address of a variable.
struct Argument {
    Value value;
    int32_t* integerVariable = nullptr;
    double* doubleVariable = nullptr;

    Argument(Value v) : value(v) {}  // NOLINT: implicit on purpose
    static Argument ByRef(int32_t* variable);
    static Argument ByRef(double* variable);
};

// How many hosts can live at the same time: each holds one of the host's slots of entry
// functions while it lives. A host made when every slot is held has no resolver and no entries
// (a fault says so), and cannot load a plugin.
constexpr std::size_t kHostSlots = 64;

// The resolver a host hands to REALPluginMain: an entry's address by name, or null.
using Resolver = void* (*)(const char* entryName);

class Host {
  public:
    explicit Host(HostOptions options = {});
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Copies the plugin file to a private path, loads it, finds REALPluginMain and calls it with
    // this host's resolver. False, with a message, when the file cannot be loaded.
    bool Load(std::string* error = nullptr);
    // Another export of the loaded copy, or null.
    void* PluginSymbol(const char* name) const;

    const HostOptions& options() const;
    // This host's resolver, usable before Load: a test can reach every entry through it exactly
    // as a plugin does. Its queries count in ResolverQueries. Null for a host without a slot.
    Resolver resolver() const;

    // ---- What the plugin did at start-up
    std::optional<int32_t> announcedLevel() const;  // the "RegisterPluginVersion" argument
    int enterMoviesCalls() const;
    const std::vector<Registration>& registrations() const;
    // The one registration of class "movie", or null.
    const Registration* movieExtension() const;
    // Registered methods by name (case-insensitive), in list order: overloads give several.
    std::vector<const RegisteredMethod*> MethodsNamed(const std::string& name) const;

    // ---- Observation
    int ResolverQueries(const std::string& entryName) const;
    int TotalResolverQueries() const;
    // With HostOptions::logEntryCalls: the names of the entries the plugin called ("LenB" for the
    // global method), in the order of the calls, since the host was made or ClearEntryCalls.
    // Lookups through the resolver are not calls; they count in ResolverQueries.
    std::vector<std::string> EntryCalls() const;
    void ClearEntryCalls();
    Ledger ledger() const;
    // Exceptions raised through "RuntimeRaiseException" since the last call began (Call and
    // Assign clear the list first) or since ClearRaised.
    const std::vector<RaisedException>& raised() const;
    void ClearRaised();
    // Misuses the host noticed: unknown references, double unlocks, string data disposed of that
    // it never handed out. A correct plugin leaves this empty.
    const std::vector<std::string>& faults() const;

    // ---- Host objects and strings made by the test or the tool; each comes with one reference
    // for the caller, dropped with Release.
    String* NewString(const std::string& bytes, uint32_t encoding);
    Object* NewMovieObject(Movie movie);  // a movie object holding `movie` (null: none)
    // A movie object for the QuickTime movie file at that UTF-8 path, opened as the real runtime
    // opens one (OpenMovieFile, then NewMovieFromFile with resource ID 0 and newMovieActive).
    // The object owns the movie and the open file: when it dies the movie is disposed of and the
    // file closed. Null, with the engine's error in *error, when the file cannot be opened.
    Object* NewMovieObjectFromFile(const std::string& pathUtf8, OSErr* error);
    Object* NewFolderItem(const std::string& nativePathUtf8);
    Object* NewGraphics();
    void Release(String* string);
    void Release(Object* object);
    void Lock(Object* object);

    // ---- Inspection
    std::string Bytes(const String* string) const;
    uint32_t EncodingOf(const String* string) const;
    std::string ClassOf(const Object* object) const;
    int ReferenceCount(const String* string) const;
    int ReferenceCount(const Object* object) const;
    bool IsLive(const Object* object) const;
    std::optional<std::string> StringProperty(const Object* object, const std::string& name) const;
    std::optional<int32_t> IntegerProperty(const Object* object, const std::string& name) const;
    Movie MovieOf(const Object* object) const;
    // A picture's size and its 32-bit bottom-up BMP file; false for anything but a picture.
    bool PictureSize(const Object* picture, int* width, int* height) const;
    bool WritePictureBMP(const Object* picture, const std::string& path) const;

    // ---- Conversions the host's strings use (iconv), exposed for tests and the tool.
    static std::optional<std::string> Convert(const std::string& bytes, uint32_t from, uint32_t to);

    // ---- Calling by declaration
    // Calls the method's function with `self` first and the arguments in declaration order, typed
    // by the declaration (the call of its shape, call_shapes.h). The result has the declared result
    // type (Kind::None for none; a picture comes back as an Object with one reference for the
    // caller).
    Value Call(const RegisteredMethod& method, Object* self, const std::vector<Argument>& args);
    // Calls the setter of a computed property.
    void Assign(const RegisteredMethod& method, Object* self, const Value& value);

    struct State;

  private:
    std::unique_ptr<State> state_;
};

}  // namespace studio
