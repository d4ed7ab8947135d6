// The plugin file, read as Windows loads it: REALPluginMain exported under its plain name and
// nothing else, a 32-bit DLL that imports only Windows (no MinGW runtime, and the engine loaded
// at run time).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include <windows.h>

namespace {

const char kPluginFile[] = ZYX_BIN_DIR "/zyxmovie.dll";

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
        return reinterpret_cast<const unsigned char*>(module_) + relativeAddress;
    }
    const IMAGE_NT_HEADERS32& Headers() const {
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module_);
        return *reinterpret_cast<const IMAGE_NT_HEADERS32*>(At(dos->e_lfanew));
    }
    const IMAGE_DATA_DIRECTORY& Directory(int entry) const {
        return Headers().OptionalHeader.DataDirectory[entry];
    }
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
        return Directory(IMAGE_DIRECTORY_ENTRY_EXPORT);
    }
    // The DLL names of the import table, in lower case.
    std::vector<std::string> ImportedFiles() const {
        std::vector<std::string> files;
        const DWORD start = Directory(IMAGE_DIRECTORY_ENTRY_IMPORT).VirtualAddress;
        for (const auto* entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(At(start));
             start != 0 && entry->Name != 0; ++entry) {
            std::string name(reinterpret_cast<const char*>(At(entry->Name)));
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            files.push_back(name);
        }
        return files;
    }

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
        const bool system = file == "kernel32.dll" || file == "user32.dll" || file == "msvcrt.dll";
        EXPECT_TRUE(system) << file << " would have to be found beside the application";
    }
}

}  // namespace
