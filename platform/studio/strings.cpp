// Host strings: storage in the old-host record layout, reference counts, encodings, and the
// string-data records handed out by "PluginGetStringData".
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "platform/studio/host_state.h"

namespace studio {
namespace {

constexpr uint8_t kNonzeroByte = 0xA5;
constexpr uint32_t kStringMark = 0x53545221;  // "STR!", so a dump shows what it is
constexpr uint32_t kHandoutCheck = 0x5A17C0DE;
constexpr const char kLenBDeclaration[] = "LenB( s as string ) as integer";

std::string Quoted(std::string_view bytes) {
    std::string out = "\"";
    for (unsigned char byte : bytes) {
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += static_cast<char>(byte);
        } else if (byte < 0x20 || byte >= 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out + "\"";
}

std::string HexAddress(const void* address) {
    char text[16];
    std::snprintf(text, sizeof text, "%p", address);
    return text;
}

}  // namespace

uint8_t Host::State::ByteAfterText() const {
    return options.nonzeroByteAfterText ? kNonzeroByte : 0;
}

String* Host::State::MakeString(std::string_view bytes, uint32_t encoding) {
    auto made = std::make_unique<String>();
    made->block.resize(bytes.size() + 2);
    made->block[0] = static_cast<char>(bytes.size() < 255 ? bytes.size() : 255);
    if (!bytes.empty()) {
        std::memcpy(made->block.data() + 1, bytes.data(), bytes.size());
    }
    made->block.back() = static_cast<char>(ByteAfterText());
    made->hostWord0 = kStringMark;
    made->storage = made->block.data();
    made->hostWord2 = 0;
    made->byteCount = static_cast<int32_t>(bytes.size());
    made->id = static_cast<uint32_t>(strings.size() + 1);
    made->encoding = encoding;
    made->references = 1;
    made->alive = true;
    String* string = made.get();
    strings.push_back(std::move(made));
    stringAt[string] = string;
    return string;
}

String* Host::State::StringAt(const void* reference) {
    if (reference != nullptr && reference == lastStringFound) {
        return lastStringFound;
    }
    auto found = stringAt.find(reference);
    if (found == stringAt.end()) {
        return nullptr;
    }
    lastStringFound = found->second;
    return found->second;
}

String* Host::State::FindString(const void* reference, const char* context) {
    String* found = StringAt(reference);
    if (found == nullptr) {
        Fault(std::string(context) + ": unknown string reference " + HexAddress(reference));
        return nullptr;
    }
    if (!found->alive) {
        Fault(std::string(context) + ": string " + std::to_string(found->id) +
              " is already destroyed");
        return nullptr;
    }
    return found;
}

void Host::State::LockString(String* string) {
    ++string->references;
}

void Host::State::UnlockString(String* string) {
    if (--string->references > 0) {
        return;
    }
    string->alive = false;
    string->references = 0;
    std::vector<char>().swap(string->block);
    string->storage = nullptr;
    string->byteCount = 0;
}

std::vector<char> Host::State::TakeStringDataBlock(std::size_t size) {
    std::vector<char> block;
    if (!spareStringDataBlocks.empty()) {
        block = std::move(spareStringDataBlocks.back());
        spareStringDataBlocks.pop_back();
    }
    block.resize(size);
    return block;
}

void Host::State::GiveBackStringDataBlock(std::vector<char> block) {
    if (spareStringDataBlocks.size() < kSpareStringDataBlocks) {
        spareStringDataBlocks.push_back(std::move(block));
    }
}

std::string_view Host::State::Text(const String& string) {
    if (!string.alive) {
        return {};
    }
    return {string.storage + 1, static_cast<std::size_t>(string.byteCount)};
}

std::string Host::State::Key(const String& string) const {
    return "string " + std::to_string(string.id) + " " + Quoted(Text(string));
}

std::string Utf8Text(const String* string) {
    if (string == nullptr) {
        return {};
    }
    std::string stored(Host::State::Text(*string));
    return Host::Convert(stored, string->encoding, kUTF8).value_or(stored);
}

namespace entry {

void* BuildString(Host::State& host, const char* bytes, int32_t count) {
    if (count < 0 || (bytes == nullptr && count > 0)) {
        host.Fault("REALBuildString: no bytes for a count of " + std::to_string(count));
        return nullptr;
    }
    return host.MakeString(std::string_view(bytes, static_cast<std::size_t>(count)),
                           kUnknownEncoding);
}

void SetStringEncoding(Host::State& host, void* string, uint32_t encoding) {
    if (string == nullptr) {
        return;
    }
    if (String* found = host.FindString(string, "REALSetStringEncoding")) {
        found->encoding = encoding;
    }
}

uint32_t GetStringEncoding(Host::State& host, void* string) {
    if (string == nullptr) {
        return kUnknownEncoding;
    }
    String* found = host.FindString(string, "REALGetStringEncoding");
    return found != nullptr ? found->encoding : kUnknownEncoding;
}

void* ConvertString(Host::State& host, void* string, uint32_t encoding) {
    if (string == nullptr) {
        return nullptr;
    }
    String* found = host.FindString(string, "REALConvertString");
    if (found == nullptr) {
        return nullptr;
    }
    std::optional<std::string> converted =
        Host::Convert(std::string(Host::State::Text(*found)), found->encoding, encoding);
    return converted ? host.MakeString(*converted, encoding) : nullptr;
}

void LockString(Host::State& host, void* string) {
    if (string == nullptr) {
        return;
    }
    if (String* found = host.FindString(string, "REALLockString")) {
        host.LockString(found);
    }
}

void UnlockString(Host::State& host, void* string) {
    if (string == nullptr) {
        return;
    }
    if (String* found = host.FindString(string, "REALUnlockString")) {
        host.UnlockString(found);
    }
}

uint8_t GetStringData(Host::State& host, void* string, uint32_t encoding,
                      records::StringDataRecord* record) {
    if (record == nullptr) {
        host.Fault("PluginGetStringData: no record to fill");
        return false;
    }
    std::string_view bytes;
    std::optional<std::string> converted;
    if (string != nullptr) {
        String* found = host.FindString(string, "PluginGetStringData");
        if (found == nullptr) {
            return false;
        }
        bytes = Host::State::Text(*found);
        if (!ConvertsUnchanged(bytes, found->encoding, encoding)) {
            converted = Host::Convert(std::string(bytes), found->encoding, encoding);
            if (!converted) {
                return false;
            }
            bytes = *converted;
        }
    }
    // Never a null pointer, even for no bytes, and always one readable byte after the text.
    std::vector<char> block = host.TakeStringDataBlock(bytes.size() + 1);
    if (!bytes.empty()) {
        std::memcpy(block.data(), bytes.data(), bytes.size());
    }
    block[bytes.size()] = static_cast<char>(host.ByteAfterText());

    uint32_t handout = ++host.stringDataHandouts;
    records::StringDataRecord filled{block.data(), static_cast<int32_t>(bytes.size()), encoding,
                                     handout, handout ^ kHandoutCheck};
    std::memcpy(record, &filled, sizeof filled);
    host.stringData.push_back({handout, std::move(block)});
    return true;
}

void DisposeStringData(Host::State& host, records::StringDataRecord* record) {
    if (record == nullptr) {
        host.Fault("PluginDisposeStringData: no record");
        return;
    }
    records::StringDataRecord given;
    std::memcpy(&given, record, sizeof given);
    auto found = std::find_if(host.stringData.rbegin(), host.stringData.rend(),
                              [&given](const Host::State::StringDataHandout& out) {
                                  return out.handout == given.handout;
                              });
    if ((given.handout ^ kHandoutCheck) != given.handoutCheck || found == host.stringData.rend()) {
        bool disposedBefore = given.handout != 0 && given.handout <= host.stringDataHandouts &&
                              (given.handout ^ kHandoutCheck) == given.handoutCheck;
        host.Fault(disposedBefore ? "PluginDisposeStringData: record disposed of twice"
                                  : "PluginDisposeStringData: a record the host never filled");
        return;
    }
    if (given.text != found->text.data()) {
        host.Fault("PluginDisposeStringData: the record's text pointer was changed");
    }
    host.GiveBackStringDataBlock(std::move(found->text));
    host.stringData.erase(std::next(found).base());
}

const char* StringGetCString(Host::State& host, void* string) {
    static const char kEmpty[] = "";
    if (string == nullptr) {
        return kEmpty;
    }
    String* found = host.FindString(string, "StringGetCString");
    return found != nullptr ? found->storage + 1 : kEmpty;
}

void* LoadGlobalMethod(Host::State& host, const char* module, const char* declaration) {
    std::optional<std::string> text = CopyPluginText(declaration);
    if (module == nullptr && text && *text == kLenBDeclaration) {
        return host.lenB;
    }
    return nullptr;
}

int32_t LenB(Host::State& host, void* string) {
    if (string == nullptr) {
        return 0;
    }
    String* found = host.FindString(string, "LenB");
    return found != nullptr ? found->byteCount : 0;
}

}  // namespace entry
}  // namespace studio
