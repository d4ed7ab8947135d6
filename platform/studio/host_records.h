// The host's own view of the records it shares with plugins, and the signatures of the entries
// it hands out through the resolver. A plugin has its own header for the same layouts; the
// static_asserts below pin the sizes and offsets both sides rely on.
#pragma once

#include <cstddef>
#include <cstdint>

#if !defined(__i386__) && !defined(_M_IX86)
#error "the host stand-in speaks the 32-bit plugin interface only"
#endif

namespace studio {
namespace records {

// One method item of a level 10 to 12 class definition; level 9 items are its first 16 bytes.
struct MethodItem {
    void* function;
    void* setter;
    const char* declaration;
    uint32_t flags;
    void* attributes;
    uint32_t attributeCount;
};
constexpr std::size_t kMethodItemSize = 24;
constexpr std::size_t kLevel9MethodItemSize = 16;

// Word positions in a class definition record.
enum DefinitionWord : std::size_t {
    kWordVersion = 0,
    kWordClassName = 1,
    kWordMethods = 9,
    kWordMethodCount = 10,
};
constexpr std::size_t kDefinitionWords = 29;        // levels 10 to 12: 116 bytes
constexpr std::size_t kLevel9DefinitionWords = 25;  // level 9: 100 bytes

// What "PluginGetStringData" fills. The last two words are the host's: they identify the
// hand-out so that "PluginDisposeStringData" can tell its own records from anything else.
struct StringDataRecord {
    const char* text;
    int32_t byteCount;
    uint32_t encoding;
    uint32_t handout;
    uint32_t handoutCheck;
};

// The first four words of every host string, as old hosts expose them.
struct StringRecord {
    uint32_t hostWord0;
    const char* storage;  // the text starts one byte in
    uint32_t hostWord2;
    int32_t byteCount;
};

// ---- Entry signatures (C convention, 32-bit arguments) ---------------------------------------
typedef void* HostReference;  // a string or object reference, as plugins hold it
typedef void* (*Resolver)(const char* entryName);
typedef void (*RegisterPluginVersionEntry)(int32_t level);
typedef double (*GetRBVersionEntry)();
typedef int32_t (*EnterMoviesEntry)();
typedef void (*RegisterClassExtensionEntry)(void* definition);
typedef void* (*GetMovieMovieEntry)(HostReference movie);
typedef HostReference (*NewInstanceEntry)(const char* className);
typedef uint8_t (*SetPropValueStringEntry)(HostReference object, const char* property,
                                           HostReference value);
typedef uint8_t (*SetPropValueIntEntry)(HostReference object, const char* property, int32_t value);
typedef void (*RaiseExceptionEntry)(HostReference exception);
typedef void (*ReferenceEntry)(HostReference reference);  // lock and unlock, objects and strings
typedef HostReference (*BuildStringEntry)(const char* bytes, int32_t count);
typedef void (*SetStringEncodingEntry)(HostReference string, uint32_t encoding);
typedef uint32_t (*GetStringEncodingEntry)(HostReference string);
typedef HostReference (*ConvertStringEntry)(HostReference string, uint32_t encoding);
typedef uint8_t (*GetStringDataEntry)(HostReference string, uint32_t encoding,
                                      StringDataRecord* record);
typedef void (*DisposeStringDataEntry)(StringDataRecord* record);
typedef const char* (*StringGetCStringEntry)(HostReference string);
typedef void* (*LoadGlobalMethodEntry)(const char* module, const char* declaration);
typedef int32_t (*LenBMethod)(HostReference string);
typedef HostReference (*BuildPictureFromDIBEntry)(void* dib, uint8_t hostOwnsBitmap);
typedef HostReference (*PathFromFolderItemEntry)(HostReference folderItem);
typedef void (*PluginMainFunction)(Resolver resolver);

}  // namespace records
}  // namespace studio

static_assert(sizeof(void*) == 4, "32-bit plugin interface");
static_assert(sizeof(studio::records::MethodItem) == studio::records::kMethodItemSize,
              "method item, levels 10 to 12");
static_assert(offsetof(studio::records::MethodItem, attributes) ==
                  studio::records::kLevel9MethodItemSize,
              "a level-9 method item is the first 16 bytes");
static_assert(studio::records::kDefinitionWords * 4 == 116, "class definition, levels 10 to 12");
static_assert(studio::records::kLevel9DefinitionWords * 4 == 100, "class definition, level 9");
static_assert(sizeof(studio::records::StringDataRecord) == 20, "string data record");
static_assert(offsetof(studio::records::StringDataRecord, encoding) == 8, "encoding at 8");
static_assert(offsetof(studio::records::StringRecord, storage) == 4, "storage at word 1");
static_assert(offsetof(studio::records::StringRecord, byteCount) == 12, "byte count at word 3");
