// Inside the host: the records behind String and Object, and the state one Host keeps. Shared by
// the host's sources, not by its users.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "platform/studio/bitmap_file.h"
#include "platform/studio/host.h"
#include "platform/studio/host_records.h"
#include "platform/win32/win32.h"

namespace studio {

// A host string. The plugin holds its address and, on old hosts, reads the first four words.
// Records stay allocated (dead ones included) until their Host goes, so that a stale reference
// is recognised as dead instead of being mistaken for a newer string at the same address.
struct String {
    uint32_t hostWord0;
    const char* storage;  // storage[0] is a length byte; the text starts at storage + 1
    uint32_t hostWord2;
    int32_t byteCount;

    uint32_t id = 0;
    uint32_t encoding = kUnknownEncoding;
    int references = 0;
    bool alive = false;
    std::vector<char> block;  // backs `storage`: length byte, text, the byte after the text
};
static_assert(std::is_standard_layout_v<String>, "String starts with the old-host record");
static_assert(offsetof(String, storage) == offsetof(records::StringRecord, storage), "word 1");
static_assert(offsetof(String, byteCount) == offsetof(records::StringRecord, byteCount), "word 3");

enum class ObjectKind { Movie, FolderItem, Picture, Graphics, Exception };

struct Property {
    enum class Kind { String, Integer };
    Kind kind = Kind::Integer;
    String* string = nullptr;  // holds its own reference
    int32_t integer = 0;
};

struct Object {
    uint32_t id = 0;
    std::string className;
    ObjectKind kind = ObjectKind::Exception;
    int references = 0;
    bool alive = false;

    Movie movie = nullptr;  // movie: not owned, unless fromFile holds it
    // A movie the host opened from a file: dropping the last holder disposes of the movie and
    // closes its file. Type-erased so that only hosts that open files need the file routines.
    std::shared_ptr<void> fromFile;
    std::string nativePath;  // folderitem: UTF-8
    Pixels pixels;           // picture
    HGLOBAL dib = nullptr;   // picture: the DIB it owns, freed when it dies
    std::map<std::string, Property, CaseInsensitiveLess> properties;
};

struct Host::State {
    explicit State(HostOptions hostOptions);
    ~State();

    HostOptions options;
    void* plugin = nullptr;  // the loaded copy; never closed

    // Resolver and entries: the functions of this host's slot; null when it got no slot.
    std::optional<std::size_t> entrySlot;
    void* resolver = nullptr;
    std::map<std::string, void*> entries;
    void* lenB = nullptr;
    std::map<std::string, int> resolverQueries;
    // With options.logEntryCalls: the address of each entry function called, in order.
    std::vector<const void*> entryCalls;

    // What the plugin did at start-up.
    std::optional<int32_t> announcedLevel;
    int enterMoviesCalls = 0;
    std::vector<Registration> registrations;

    // Strings and objects, dead ones included, with the addresses the plugin holds.
    std::vector<std::unique_ptr<String>> strings;
    std::unordered_map<const void*, String*> stringAt;
    std::vector<std::unique_ptr<Object>> objects;
    std::unordered_map<const void*, Object*> objectAt;
    // The records found last: a method asks for the same string or object several times in a
    // row. Safe to keep, since records outlive every reference to them.
    String* lastStringFound = nullptr;
    Object* lastObjectFound = nullptr;

    // String data handed out and not yet disposed of. Few are out at once, so a short list
    // searched from its newest end beats a map that allocates a node per hand-out.
    struct StringDataHandout {
        uint32_t handout;
        std::vector<char> text;  // moved, never copied: the record's pointer stays valid
    };
    std::vector<StringDataHandout> stringData;
    uint32_t stringDataHandouts = 0;
    // Blocks of disposed hand-outs, kept for the next ones so that a call allocates nothing.
    static constexpr std::size_t kSpareStringDataBlocks = 4;
    std::vector<std::vector<char>> spareStringDataBlocks;

    std::vector<RaisedException> raised;
    std::vector<std::string> faults;

    void Fault(std::string text);

    // Strings (strings.cpp).
    uint8_t ByteAfterText() const;
    String* MakeString(std::string_view bytes, uint32_t encoding);  // one reference
    // A live string for a reference from outside; null, with a fault naming `context`, when it
    // is unknown or dead.
    String* FindString(const void* reference, const char* context);
    String* StringAt(const void* reference);  // dead ones too; null when unknown
    void LockString(String* string);
    void UnlockString(String* string);
    static std::string_view Text(const String& string);
    std::vector<char> TakeStringDataBlock(std::size_t size);
    void GiveBackStringDataBlock(std::vector<char> block);
    std::string Key(const String& string) const;

    // Objects (objects.cpp).
    Object* MakeObject(const std::string& className, ObjectKind kind);  // one reference
    Object* FindObject(const void* reference, const char* context);
    Object* ObjectAt(const void* reference);  // dead ones too; null when unknown
    void LockObject(Object* object);
    void UnlockObject(Object* object);
    std::string Key(const Object& object) const;
    // The class name as options.classes spells it, if the host knows the class.
    std::optional<std::string> KnownClass(std::string_view name) const;
};

// ---- Entry handlers, by concern. Each takes its Host's state first, then the entry's arguments
// exactly as the plugin passes them.
namespace entry {
// definition_reading.cpp
void RegisterPluginVersion(Host::State& host, int32_t level);
double GetRBVersion(Host::State& host);
int32_t EnterMovies(Host::State& host);
void RegisterClassExtension(Host::State& host, void* definition);
// objects.cpp
void* GetMovieMovie(Host::State& host, void* movie);
void* NewInstance(Host::State& host, const char* className);
uint8_t SetPropValueString(Host::State& host, void* object, const char* property, void* value);
uint8_t SetPropValueInt(Host::State& host, void* object, const char* property, int32_t value);
void LockObject(Host::State& host, void* object);
void UnlockObject(Host::State& host, void* object);
void* PathFromFolderItem(Host::State& host, void* folderItem);
// exceptions.cpp
void RaiseException(Host::State& host, void* exception);
// strings.cpp
void* BuildString(Host::State& host, const char* bytes, int32_t count);
void SetStringEncoding(Host::State& host, void* string, uint32_t encoding);
uint32_t GetStringEncoding(Host::State& host, void* string);
void* ConvertString(Host::State& host, void* string, uint32_t encoding);
void LockString(Host::State& host, void* string);
void UnlockString(Host::State& host, void* string);
uint8_t GetStringData(Host::State& host, void* string, uint32_t encoding,
                      records::StringDataRecord* record);
void DisposeStringData(Host::State& host, records::StringDataRecord* record);
const char* StringGetCString(Host::State& host, void* string);
void* LoadGlobalMethod(Host::State& host, const char* module, const char* declaration);
int32_t LenB(Host::State& host, void* string);
// pictures.cpp
void* BuildPictureFromDIB(Host::State& host, void* dib, uint8_t hostOwnsBitmap);
}  // namespace entry

// entries.cpp: gives a new state a slot, with its resolver, every entry and LenB (a fault when
// no slot is free); and frees the slot of a state that goes.
void MakeEntries(Host::State& host);
void ReleaseEntries(Host::State& host);

// definition_reading.cpp
Registration ReadRegistration(const void* record, std::optional<int32_t> announcedLevel);

// Whether Host::Convert gives these bytes back as they are (encodings.cpp).
bool ConvertsUnchanged(std::string_view bytes, uint32_t from, uint32_t to);

// A string's text as UTF-8, or its bytes as stored when they cannot be converted; "" for null.
std::string Utf8Text(const String* string);

// Text copied from a plugin's zero-terminated string, at most `limit` bytes; none for null.
std::optional<std::string> CopyPluginText(const char* text, std::size_t limit = 4096);

}  // namespace studio
