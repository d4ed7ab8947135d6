// The plugin's one export, and registration of the movie class extension.
#include <cstring>

#include "host/blocks.h"
#include "host/engine_loading.h"
#include "host/host_api.h"
#include "host/host_entries.h"
#include "host/plugin_state.h"
#include "movie/method_table.h"

namespace zyx {
namespace {

double gHostVersion = 0.0;
int32_t gSdkLevel = 9;

struct LevelThreshold {
    double version;
    int32_t level;
};
constexpr LevelThreshold kLevelThresholds[] = {
    {2013.03, 12},
    {2013.0, 11},
    {2012.0, 10},
};
constexpr int32_t kOldestLevel = 9;

void ReadHostVersion() {
    if (auto getVersion = EntryAtStartUp<HostEntry::GetRBVersion>()) {
        gHostVersion = getVersion();
    }
    gSdkLevel = SdkLevelForVersion(gHostVersion);
}

// The host enters QuickTime's Movie Toolbox for the plugin; whatever it answers, start-up goes
// on, and the plugin never initialises QuickTime itself.
void EnterMovieToolbox() {
    (void)HostEnterMovies();
}

// One list of the level 10 to 12 layout, rewritten into the level-9 item size: each item keeps
// its leading words. Null for an empty list, and when no block can be had.
void* RewriteList(const void* list, uint32_t count, ListItemSize itemSize, bool* failed) {
    if (list == nullptr || count == 0) {
        return nullptr;
    }
    auto* rewritten =
        static_cast<unsigned char*>(AllocateBlock(int64_t{count} * itemSize.atLevel9));
    if (rewritten == nullptr) {
        *failed = true;
        return nullptr;
    }
    const auto* items = static_cast<const unsigned char*>(list);
    for (uint32_t i = 0; i < count; ++i) {
        std::memcpy(rewritten + i * itemSize.atLevel9, items + i * itemSize.fromLevel10,
                    itemSize.atLevel9);
    }
    return rewritten;
}

// The level-9 record for a definition, in a new block whose lists are new blocks; null when a
// block could not be had, with every block it took given back.
REALclassDefinition* ConvertDefinitionToLevel9(const REALclassDefinition& definition) {
    auto* record = static_cast<REALclassDefinition*>(AllocateBlock(kLevel9DefinitionSize));
    if (record == nullptr) {
        return nullptr;
    }
    // Only words 0 to 24 exist in the block; the level-ten words are never touched.
    std::memcpy(static_cast<void*>(record), &definition, kLevel9DefinitionSize);
    record->version = static_cast<uint32_t>(SdkLevel());
    record->attributes = nullptr;
    record->attributeCount = 0;

    bool failed = false;
    record->properties =
        RewriteList(definition.properties, definition.propertyCount, kPropertyItemSize, &failed);
    record->methods = static_cast<REALmethodDefinition*>(
        RewriteList(definition.methods, definition.methodCount, kMethodItemSize, &failed));
    record->events = RewriteList(definition.events, definition.eventCount, kEventItemSize, &failed);
    record->constants =
        RewriteList(definition.constants, definition.constantCount, kConstantItemSize, &failed);
    record->sharedProperties = RewriteList(
        definition.sharedProperties, definition.sharedPropertyCount, kPropertyItemSize, &failed);
    record->sharedMethods = RewriteList(definition.sharedMethods, definition.sharedMethodCount,
                                        kMethodItemSize, &failed);
    if (failed) {
        // A definition with some lists still in the larger layout would be misread item by item.
        ReleaseBlock(record->properties);
        ReleaseBlock(record->methods);
        ReleaseBlock(record->events);
        ReleaseBlock(record->constants);
        ReleaseBlock(record->sharedProperties);
        ReleaseBlock(record->sharedMethods);
        ReleaseBlock(record);
        return nullptr;
    }
    return record;
}

void RegisterMovieExtension(REALclassDefinition* definition) {
    if (SdkLevel() >= 10) {
        definition->version = static_cast<uint32_t>(SdkLevel());
        HostRegisterClassExtension(definition);
        return;
    }
    REALclassDefinition* record = ConvertDefinitionToLevel9(*definition);
    if (record == nullptr) {
        return;  // nothing sound to register, and no way to tell the host
    }
    // The rewritten lists now belong to the static definition, for the life of the plugin.
    std::memcpy(static_cast<void*>(definition), record, kLevel9DefinitionSize);
    HostRegisterClassExtension(definition);
    ReleaseBlock(record);
}

}  // namespace

double HostVersion() {
    return gHostVersion;
}
int32_t SdkLevel() {
    return gSdkLevel;
}

int32_t SdkLevelForVersion(double hostVersion) {
    for (const LevelThreshold& threshold : kLevelThresholds) {
        if (hostVersion >= threshold.version) {
            return threshold.level;
        }
    }
    return kOldestLevel;
}

}  // namespace zyx

// The one export; on Windows host/exports.def also names it.
#if defined(_WIN32)
#define ZYX_PLUGIN_EXPORT extern "C" __declspec(dllexport)
#else
#define ZYX_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

ZYX_PLUGIN_EXPORT void REALPluginMain(HostResolver resolver) {
    using namespace zyx;
    // Without the engine no method could work: the plugin then adds none, as if it were absent.
    if (!LoadMovieEngine()) {
        return;
    }
    SetHostResolver(resolver);
    auto announceLevel = EntryAtStartUp<HostEntry::RegisterPluginVersion>();
    ReadHostVersion();
    if (announceLevel != nullptr) {
        announceLevel(SdkLevel());
    }
    EnterMovieToolbox();
    RegisterMovieExtension(MovieExtensionDefinition());
}
