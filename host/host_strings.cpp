#include "host/host_strings.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

#include "host/blocks.h"
#include "host/host_entries.h"
#include "host/plugin_state.h"

namespace zyx {
namespace {

// From this version on the host hands out string text through "PluginGetStringData".
constexpr double kStringDataVersion = 2012.0;
// Above this version even the bytes as stored come through "PluginGetStringData".
constexpr double kRawStringDataVersion = 2013.0;

constexpr char kEmptyText[] = "";

bool AllBelow0x80(const char* bytes, int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
        if (static_cast<unsigned char>(bytes[i]) >= 0x80) {
            return false;
        }
    }
    return true;
}

// The bytes of an old host's string record; false for a record that holds none it can give.
bool ReadHostRecord(HostString string, const char** text, int32_t* count) {
    const HostStringRecord* record = reinterpret_cast<const HostStringRecord*>(string);
    if (record->storage == nullptr || record->length < 0) {
        return false;
    }
    *text = record->storage + 1;
    *count = record->length;
    return true;
}

// A host string's bytes exactly as stored, for the length of one construction.
class RawStringBytes {
  public:
    explicit RawStringBytes(HostString string) {
        if (string == nullptr) {
            return;
        }
        if (HostVersion() > kRawStringDataVersion) {
            owner_ = ObtainStringData(string, kEncodingUnknown, &record_);
            if (owner_ != StringDataOwner::None) {
                bytes_ = record_.data;
                count_ = record_.length;
            }
            return;
        }
        HostLockString(string);
        kept_ = string;
        if (!ReadHostRecord(string, &bytes_, &count_)) {
            bytes_ = nullptr;
            count_ = 0;
        }
    }
    ~RawStringBytes() {
        if (kept_ != nullptr) {
            HostUnlockString(kept_);
        }
        ReleaseStringData(&record_, owner_);
    }
    RawStringBytes(const RawStringBytes&) = delete;
    RawStringBytes& operator=(const RawStringBytes&) = delete;

    const char* Bytes() const { return bytes_; }
    int32_t Count() const { return bytes_ != nullptr && count_ > 0 ? count_ : 0; }

  private:
    HostString kept_ = nullptr;
    StringData record_{};
    StringDataOwner owner_ = StringDataOwner::None;
    const char* bytes_ = nullptr;
    int32_t count_ = 0;
};

// The fallback for hosts without "PluginGetStringData": a copy of the bytes, with four zero bytes
// after them, in a block from malloc.
StringDataOwner CopyStringData(HostString string, TextEncoding encoding, StringData* record) {
    auto cString = Entry<HostEntry::StringGetCString>();
    if (cString == nullptr) {
        return StringDataOwner::None;
    }
    LenBMethod lenB = FindLenB();
    if (lenB == nullptr || string == nullptr) {
        return StringDataOwner::None;
    }
    HostString source = string;
    const bool convert = encoding != kEncodingUnknown && encoding != HostGetStringEncoding(string);
    if (convert) {
        source = HostConvertString(string, encoding);
        if (source == nullptr) {
            return StringDataOwner::None;
        }
    }
    const int32_t count = lenB(source);
    const char* bytes = cString(source);
    char* block = nullptr;
    if (count >= 0 && (bytes != nullptr || count == 0)) {
        block = static_cast<char*>(std::malloc(static_cast<std::size_t>(count) + 4));
    }
    if (block != nullptr) {
        if (count > 0) {
            std::memcpy(block, bytes, static_cast<std::size_t>(count));
        }
        std::memset(block + count, 0, 4);
    }
    if (convert) {
        HostUnlockString(source);
    }
    if (block == nullptr) {
        return StringDataOwner::None;
    }
    record->data = block;
    record->length = count;
    record->encoding = encoding;
    return StringDataOwner::Fallback;
}

}  // namespace

HostString BuildHostString(const char* bytes, int64_t count, TextEncoding encoding) {
    if (bytes == nullptr || count < 1 || count > 0x7FFFFFFF) {
        return nullptr;
    }
    const bool asciiCompatible = encoding == kEncodingMacRoman ||
                                 encoding == kEncodingWindowsLatin1 || encoding == kEncodingUnknown;
    if (asciiCompatible && AllBelow0x80(bytes, count)) {
        encoding = kEncodingASCII;
    }
    HostString string = HostBuildString(bytes, static_cast<int32_t>(count));
    if (string != nullptr) {
        HostSetStringEncoding(string, encoding);
    }
    return string;
}

StringDataOwner ObtainStringData(HostString string, TextEncoding encoding, StringData* record) {
    if (auto getData = Entry<HostEntry::GetStringData>()) {
        return getData(string, encoding, record) ? StringDataOwner::Host : StringDataOwner::None;
    }
    return CopyStringData(string, encoding, record);
}

void ReleaseStringData(StringData* record, StringDataOwner owner) {
    switch (owner) {
        case StringDataOwner::Host:
            // Host memory goes back to the host or stays where it is; never to our heap.
            if (auto dispose = Entry<HostEntry::DisposeStringData>()) {
                dispose(record);
            }
            break;
        case StringDataOwner::Fallback:
            std::free(const_cast<char*>(record->data));
            record->data = nullptr;
            break;
        case StringDataOwner::None:
            break;
    }
}

// ---- StringReader ---------------------------------------------------------------------------

StringReader::StringReader(HostString string) {
    Initialise();
    if (string == nullptr) {
        return;
    }
    if (HostGetStringEncoding(string) == kEncodingUnknown) {
        RawStringBytes raw(string);
        if (!AllBelow0x80(raw.Bytes(), raw.Count())) {
            // Unknown text with high bytes is taken as WindowsLatin1, the system's code page.
            source_ = BuildHostString(raw.Bytes(), raw.Count(), kEncodingWindowsLatin1);
            failed_ = source_ == nullptr;
        } else {
            source_ = string;
            HostLockString(string);
            raw_ = true;
        }
    } else {
        source_ = string;
        HostLockString(string);
    }
    // A reader of no string keeps its empty views; a string's are computed on first request.
    windowsLatin1_.length.reset();
    macRoman_.length.reset();
}

StringReader::~StringReader() {
    Dispose();
}

void StringReader::Initialise() {
    source_ = nullptr;
    for (View* view : {&windowsLatin1_, &macRoman_}) {
        view->conversion = nullptr;
        view->length = 0;
        view->text = kEmptyText;
        view->copy = nullptr;
        view->recordOwner = StringDataOwner::None;
    }
    raw_ = false;
    failed_ = false;
}

const char* StringReader::MacRomanText() {
    Compute(macRoman_, kEncodingMacRoman);
    return macRoman_.text;
}

int32_t StringReader::MacRomanLength() {
    Compute(macRoman_, kEncodingMacRoman);
    return *macRoman_.length;
}

const char* StringReader::WindowsLatin1Text() {
    Compute(windowsLatin1_, kEncodingWindowsLatin1);
    return windowsLatin1_.text;
}

int32_t StringReader::WindowsLatin1Length() {
    Compute(windowsLatin1_, kEncodingWindowsLatin1);
    return *windowsLatin1_.length;
}

void StringReader::Compute(View& view, TextEncoding encoding) {
    if (view.length.has_value()) {
        return;
    }
    view.length = 0;
    view.text = kEmptyText;
    if (source_ == nullptr) {
        return;
    }
    TakeBytes(view, encoding);
    Terminate(view);
}

// Raw text serves as both views, as stored; other text is converted. New hosts hand the bytes
// out as string data; old ones are read from the string record, of a conversion where one is due.
void StringReader::TakeBytes(View& view, TextEncoding encoding) {
    const char* text = nullptr;
    int32_t count = 0;
    if (HostVersion() >= kStringDataVersion) {
        view.recordOwner =
            ObtainStringData(source_, raw_ ? kEncodingUnknown : encoding, &view.record);
        if (view.recordOwner != StringDataOwner::None) {
            text = view.record.data;
            count = view.record.length;
        }
    } else {
        HostString stored = source_;
        if (!raw_) {
            view.conversion = HostConvertString(source_, encoding);
            stored = view.conversion;
        }
        if (stored == nullptr || !ReadHostRecord(stored, &text, &count)) {
            text = nullptr;
        }
    }
    if (text == nullptr || count < 0) {
        failed_ = true;
        return;
    }
    view.text = text;
    view.length = count;
}

// Hosts need not end their text with a zero byte: copy it into a block whose zero fill does.
void StringReader::Terminate(View& view) {
    const int32_t length = *view.length;
    if (view.text[length] == '\0') {
        return;
    }
    void* copy = AllocateBlock(int64_t{length} + 4);
    if (copy == nullptr) {
        view.text = kEmptyText;
        view.length = 0;
        failed_ = true;
        return;
    }
    std::memcpy(copy, view.text, static_cast<std::size_t>(length));
    view.copy = copy;
    view.text = static_cast<const char*>(copy);
}

void StringReader::Release(View& view) {
    if (view.conversion != nullptr) {
        HostUnlockString(view.conversion);
    }
    ReleaseStringData(&view.record, view.recordOwner);
    ReleaseBlock(view.copy);
}

void StringReader::Dispose() {
    if (source_ != nullptr) {
        HostUnlockString(source_);
    }
    Release(windowsLatin1_);
    Release(macRoman_);
    Initialise();
}

// ---- FolderItemPath -------------------------------------------------------------------------

FolderItemPath::FolderItemPath(HostObject item) : item_(item) {
    if (item_ != nullptr) {
        HostLockObject(item_);
    }
}

FolderItemPath::~FolderItemPath() {
    Dispose();
}

const char* FolderItemPath::NativePathText() {
    if (item_ == nullptr) {
        return nullptr;
    }
    if (reader_ == nullptr) {
        HostString path = HostPathFromFolderItem(item_);
        reader_.reset(new (std::nothrow) StringReader(path));
        if (path != nullptr) {
            HostUnlockString(path);  // the reader holds its own reference
        }
    }
    return reader_ != nullptr ? reader_->WindowsLatin1Text() : nullptr;
}

void FolderItemPath::Dispose() {
    if (item_ != nullptr) {
        HostUnlockObject(item_);
        item_ = nullptr;
    }
    reader_.reset();
}

// ---- Four-character codes -------------------------------------------------------------------

uint32_t FourCharCodeFromString(HostString string) {
    StringReader reader(string);
    const unsigned char* text = reinterpret_cast<const unsigned char*>(reader.MacRomanText());
    const int32_t count = reader.MacRomanLength();
    uint32_t code = 0x20202020;
    for (int32_t i = 0; i < count && i < 4; ++i) {
        const int shift = 24 - 8 * i;
        code = (code & ~(0xFFu << shift)) | (uint32_t{text[i]} << shift);
    }
    return code;
}

}  // namespace zyx
