// The plugin file, read as Windows loads it: REALPluginMain exported under its plain name and
// nothing else, a 32-bit DLL that imports only Windows (no MinGW runtime, and the engine loaded
// at run time); and the engine's own imports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include <windows.h>

namespace {

const char kPluginFile[] = ZYX_BIN_DIR "/zyxmovie.dll";

// The headers and tables of a module loaded into this process.
class ModuleImage {
  public:
    explicit ModuleImage(HMODULE module) : module_(module) {}

    const unsigned char* At(DWORD relativeAddress) const {
        return reinterpret_cast<const unsigned char*>(module_) + relativeAddress;
    }
    const IMAGE_NT_HEADERS32& Headers() const {
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module_);
        return *reinterpret_cast<const IMAGE_NT_HEADERS32*>(At(dos->e_lfanew));
    }
    const IMAGE_DATA_DIRECTORY& Directory(int entry) const {
        return Headers().OptionalHeader.DataDirectory[entry];
    }
    // The DLL names of the import table, in lower case.
    std::vector<std::string> ImportedFiles() const {
        std::vector<std::string> files;
        const DWORD start = Directory(IMAGE_DIRECTORY_ENTRY_IMPORT).VirtualAddress;
        for (const auto* entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(At(start));
             start != 0 && entry->Name != 0; ++entry) {
            files.push_back(LowerCase(reinterpret_cast<const char*>(At(entry->Name))));
        }
        return files;
    }

    static std::string LowerCase(std::string name) {
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return name;
    }

  private:
    HMODULE module_;
};

bool IsSystemFile(const std::string& file) {
    return file == "kernel32.dll" || file == "user32.dll" || file == "msvcrt.dll";
}

class LoadedPlugin : public ::testing::Test {
  protected:
    void SetUp() override {
        module_ = LoadLibraryA(kPluginFile);
        ASSERT_NE(module_, nullptr) << kPluginFile << ": error " << GetLastError();
    }
    void TearDown() override {
        if (module_ != nullptr) {
            FreeLibrary(module_);
        }
    }

    const unsigned char* At(DWORD relativeAddress) const {
        return ModuleImage(module_).At(relativeAddress);
    }
    const IMAGE_NT_HEADERS32& Headers() const { return ModuleImage(module_).Headers(); }
    std::vector<std::string> ExportedNames() const {
        const auto& exports =
            *reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(At(ExportDirectory().VirtualAddress));
        const auto* names = reinterpret_cast<const DWORD*>(At(exports.AddressOfNames));
        std::vector<std::string> result;
        for (DWORD i = 0; i < exports.NumberOfNames; ++i) {
            result.emplace_back(reinterpret_cast<const char*>(At(names[i])));
        }
        return result;
    }
    const IMAGE_DATA_DIRECTORY& ExportDirectory() const {
        return ModuleImage(module_).Directory(IMAGE_DIRECTORY_ENTRY_EXPORT);
    }
    std::vector<std::string> ImportedFiles() const { return ModuleImage(module_).ImportedFiles(); }

    HMODULE module_ = nullptr;
};

TEST_F(LoadedPlugin, ExportsOnlyREALPluginMainUnderItsPlainName) {
    ASSERT_NE(ExportDirectory().VirtualAddress, 0u);
    EXPECT_EQ(ExportedNames(), std::vector<std::string>{"REALPluginMain"});
    const auto& exports =
        *reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(At(ExportDirectory().VirtualAddress));
    EXPECT_EQ(exports.NumberOfFunctions, 1u) << "no export by ordinal alone";

    EXPECT_NE(GetProcAddress(module_, "REALPluginMain"), nullptr);
    for (const char* decorated : {"_REALPluginMain", "REALPluginMain@4", "_REALPluginMain@4"}) {
        EXPECT_EQ(GetProcAddress(module_, decorated), nullptr) << decorated;
    }
}

// The engine is not an import: Windows would look for it beside the application, not beside the
// plugin, so the plugin loads it from its own folder at run time (plugin_folder_test.cpp).
TEST_F(LoadedPlugin, IsA32BitDllThatImportsOnlyWindows) {
    EXPECT_EQ(Headers().FileHeader.Machine, IMAGE_FILE_MACHINE_I386);
    EXPECT_NE(Headers().FileHeader.Characteristics & IMAGE_FILE_DLL, 0);
    const std::vector<std::string> imported = ImportedFiles();
    ASSERT_FALSE(imported.empty());
    for (const std::string& file : imported) {
        EXPECT_TRUE(IsSystemFile(file)) << file << " would have to be found beside the application";
    }
}

bool IsFfmpegFile(const std::string& file) {
    for (const char* library : {"avcodec-", "avutil-", "swscale-", "swresample-"}) {
        if (file.rfind(library, 0) == 0 && file.size() > 4 &&
            file.compare(file.size() - 4, 4, ".dll") == 0) {
            return true;
        }
    }
    return false;
}

// The engine decodes through FFmpeg's DLLs beside it, and those need nothing but Windows (the
// system's C runtime included) and each other: no MinGW runtime, no zlib DLL.
TEST(EngineFile, ImportsFfmpegsDllsWhichNeedOnlyWindowsAndEachOther) {
    // Loaded as the plugin loads it: by its full path, its own imports found beside it.
    HMODULE engine =
        LoadLibraryExA(ZYX_BIN_DIR "/qtengine.dll", nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    ASSERT_NE(engine, nullptr) << "error " << GetLastError();
    std::vector<std::string> ffmpeg;
    for (const std::string& file : ModuleImage(engine).ImportedFiles()) {
        if (IsFfmpegFile(file)) {
            ffmpeg.push_back(file);
        } else {
            // gdi32 shows full-screen windows' pixels; winmm plays sound through waveOut.
            EXPECT_TRUE(IsSystemFile(file) || file == "gdi32.dll" || file == "winmm.dll") << file;
        }
    }
    ASSERT_GE(ffmpeg.size(), 3u) << "libavcodec, libavutil and libswscale";
    for (const std::string& library : ffmpeg) {
        SCOPED_TRACE(library);
        HMODULE module = GetModuleHandleA(library.c_str());
        ASSERT_NE(module, nullptr) << "loaded with the engine, from beside it";
        for (const std::string& file : ModuleImage(module).ImportedFiles()) {
            const bool windows =
                IsSystemFile(file) || file == "bcrypt.dll" || file.rfind("api-ms-win-", 0) == 0;
            EXPECT_TRUE(windows || IsFfmpegFile(file)) << file << " would have to travel along";
        }
    }
}

}  // namespace
