// The contract between the plugin and the Real Studio host: the host's record types and the
// signature of every host entry the plugin calls. Nothing else lives here.
//
// Everything is 32-bit: pointers, references and words are four bytes wide, and every call
// uses the C convention.
//
// Threads: the host calls REALPluginMain once, on the thread that loads the plugin, and the
// registered methods afterwards from one thread at a time; the plugin calls every entry on the
// thread the host called it on, and takes no locks.
#pragma once

#include <cstddef>
#include <cstdint>

#if !defined(__i386__) && !defined(_M_IX86)
#error "the plugin's host interface is 32-bit x86 only"
#endif

extern "C" {

// Opaque, reference-counted host references. Null is nil (an object) or the empty string.
typedef struct HostObjectRecord* HostObject;
typedef struct HostStringRecord* HostString;

// A host boolean: one byte, 0 is false and any other value true.
typedef unsigned char HostBoolean;

// The host's 32-bit text encoding numbers.
typedef uint32_t TextEncoding;
enum : TextEncoding {
    kEncodingMacRoman = 0,
    kEncodingWindowsLatin1 = 0x500,
    kEncodingASCII = 0x600,
    kEncodingUnknown = 0xFFFF,
};

// Maps an entry name (zero-terminated ASCII, matched exactly) to the host function's address,
// or null when the host has no such entry.
typedef void* (*HostResolver)(const char* entryName);

// The size of one item of a class definition's list: at levels 10 to 12, and at level 9, whose
// items are the leading words of the larger ones (the trailing attribute list and count are not
// part of them).
struct ListItemSize {
    std::size_t fromLevel10;
    std::size_t atLevel9;
};
constexpr ListItemSize kPropertyItemSize = {48, 40};
constexpr ListItemSize kMethodItemSize = {24, 16};
constexpr ListItemSize kEventItemSize = {16, 8};
constexpr ListItemSize kConstantItemSize = {20, 12};

// The class definition at level 9: words 0 to 24 of the larger record.
constexpr std::size_t kLevel9DefinitionSize = 100;

// One method or computed property of a class definition; an item of kMethodItemSize.
struct REALmethodDefinition {
    void* function;           // implementation: (object, declared parameters...) -> result
    void* setter;             // null, or the setter of a computed property: (object, value)
    const char* declaration;  // zero-terminated text in the host's declaration syntax
    uint32_t flags;
    void* attributes;
    uint32_t attributeCount;
};

// A class definition as levels 10 to 12 read it: 29 words. Level 9 reads the first 25 words,
// with its lists in the smaller item layouts.
struct REALclassDefinition {
    uint32_t version;  // the interface level (9 to 12)
    const char* name;
    const char* superName;
    uint32_t dataSize;
    uint32_t reserved;
    void* constructor;
    void* destructor;
    void* properties;  // kPropertyItemSize
    uint32_t propertyCount;
    REALmethodDefinition* methods;  // kMethodItemSize
    uint32_t methodCount;
    void* events;  // kEventItemSize
    uint32_t eventCount;
    void* eventInstances;
    uint32_t eventInstanceCount;
    const char* interfaces;
    void* attributes;
    uint32_t attributeCount;
    void* constants;  // kConstantItemSize
    uint32_t constantCount;
    uint32_t flags;
    void* sharedProperties;  // kPropertyItemSize
    uint32_t sharedPropertyCount;
    void* sharedMethods;  // kMethodItemSize
    uint32_t sharedMethodCount;
    uint32_t levelTenWords[4];  // not part of the level-9 record
};

// What "PluginGetStringData" fills and "PluginDisposeStringData" releases.
struct StringData {
    const char* data;       // first byte of the text; never null when filled
    int32_t length;         // byte count
    TextEncoding encoding;  // the encoding that was asked for
    uint32_t hostWords[2];  // the host's own; the plugin neither reads nor writes them
};

// The string record of old hosts: word 1 leads to the storage, whose text starts one byte in;
// word 3 is the byte count. The text need not be followed by a zero byte.
struct HostStringRecord {
    uint32_t hostWord0;
    const char* storage;
    uint32_t hostWord2;
    int32_t length;
};

// ---- Entry signatures, by entry name ---------------------------------------------------------
// Each line: what the entry does, who owns what it returns, and the neutral result the plugin
// uses when the host lacks it.

// "RegisterPluginVersion": announces the interface level. Missing: not called.
typedef void (*RegisterPluginVersionEntry)(int32_t level);
// "REALGetRBVersion": the host's version (2013.03). Missing: the version stays 0.0.
typedef double (*GetRBVersionEntry)();
// "REALenterMovies": 1 when the host entered the Movie Toolbox, -2020 when not. Missing: 0.
typedef int32_t (*EnterMoviesEntry)();
// "PluginRegisterClassExtension": registers the definition, which must stay valid and unchanged
// for the life of the plugin. Missing: nothing is registered.
typedef void (*RegisterClassExtensionEntry)(REALclassDefinition* definition);
// "getMovieMovie": the QuickTime movie behind a movie object, owned by the host. Missing: null.
typedef void* (*GetMovieMovieEntry)(HostObject movie);
// "PluginNewInstance": a new object of the class, one reference for the caller, or null.
// Missing: null.
typedef HostObject (*NewInstanceEntry)(const char* className);
// "REALSetPropValueString": the property keeps its own reference to the string. Missing: false.
typedef HostBoolean (*SetPropValueStringEntry)(HostObject object, const char* property,
                                               HostString value);
// "REALSetPropValueInt". Missing: false.
typedef HostBoolean (*SetPropValueIntEntry)(HostObject object, const char* property, int32_t value);
// "RuntimeRaiseException": raises for the running method and returns. Missing: no exception.
typedef void (*RaiseExceptionEntry)(HostObject exception);
// "REALLockObject" / "REALUnlockObject": add or drop a reference. Missing: nothing happens.
typedef void (*ObjectReferenceEntry)(HostObject object);
// "REALBuildString": a new string holding a copy of the bytes, one reference for the caller, or
// null. Missing: null.
typedef HostString (*BuildStringEntry)(const char* bytes, int32_t count);
// "REALSetStringEncoding": retags the bytes, converting nothing. Missing: nothing happens.
typedef void (*SetStringEncodingEntry)(HostString string, TextEncoding encoding);
// "REALGetStringEncoding": 0xFFFF when the host does not know. Missing: 0 (MacRoman).
typedef TextEncoding (*GetStringEncodingEntry)(HostString string);
// "REALConvertString": a new converted string, one reference for the caller, or null when the
// conversion fails. Missing: null.
typedef HostString (*ConvertStringEntry)(HostString string, TextEncoding encoding);
// "REALLockString" / "REALUnlockString": add or drop a reference. Missing: nothing happens.
typedef void (*StringReferenceEntry)(HostString string);
// "PluginGetStringData": true when the record now holds the bytes in the asked encoding (0xFFFF:
// as stored); such a record goes back through "PluginDisposeStringData". Missing: the text
// layer's own fallback.
typedef HostBoolean (*GetStringDataEntry)(HostString string, TextEncoding encoding,
                                          StringData* record);
// "PluginDisposeStringData": releases a record that "PluginGetStringData" filled.
typedef void (*DisposeStringDataEntry)(StringData* record);
// "StringGetCString": the string's bytes, valid while the string is referenced. Missing: the
// string-data fallback fails.
typedef const char* (*StringGetCStringEntry)(HostString string);
// "REALLoadGlobalMethod": the host's global method of that declaration, or null. Missing: null.
typedef void* (*LoadGlobalMethodEntry)(const char* module, const char* declaration);
// The global method "LenB( s as string ) as integer": the string's byte count.
typedef int32_t (*LenBMethod)(HostString string);
// "REALBuildPictureFromDIB": a new picture, one reference for the caller, or null. With true the
// host owns the bitmap from the call on, picture or not. Missing: null.
typedef HostObject (*BuildPictureFromDIBEntry)(void* dib, HostBoolean hostOwnsBitmap);
// "REALpathFromFolderItem": a new string with the item's native path, one reference for the
// caller, or null. Missing: null.
typedef HostString (*PathFromFolderItemEntry)(HostObject folderItem);

// The plugin's one export: called once by the host, right after loading.
typedef void (*PluginMainFunction)(HostResolver resolver);

}  // extern "C"

static_assert(sizeof(void*) == 4, "32-bit target");
static_assert(sizeof(REALmethodDefinition) == kMethodItemSize.fromLevel10, "method definition");
static_assert(offsetof(REALmethodDefinition, attributes) == kMethodItemSize.atLevel9,
              "a level-9 method item is function, setter, declaration and flags");
static_assert(sizeof(REALclassDefinition) == 116, "class definition");
static_assert(offsetof(REALclassDefinition, methods) == 36, "method list at word 9");
static_assert(offsetof(REALclassDefinition, attributes) == 64, "class attributes at word 16");
static_assert(offsetof(REALclassDefinition, sharedMethodCount) == 96, "word 24");
static_assert(offsetof(REALclassDefinition, levelTenWords) == kLevel9DefinitionSize,
              "the level-9 record is words 0 to 24");
static_assert(sizeof(StringData) == 20, "string data record");
static_assert(offsetof(HostStringRecord, storage) == 4, "storage at word 1");
static_assert(offsetof(HostStringRecord, length) == 12, "byte count at word 3");
