// Memory Manager routines on handles. Their results go to MemError; like the Memory Manager they
// leave the Movie Toolbox's error state as it is.
#include "platform/engine/base/handles.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "platform/engine/base/live_registry.h"
#include "platform/engine/base/routine_call.h"

namespace engine {
namespace {

// Never destroyed, so that handles disposed of while the process exits still find it.
LiveRegistry<HandleRecord>& LiveHandles() {
    static auto* handles = new LiveRegistry<HandleRecord>;
    return *handles;
}

OSErr& MemoryError() {
    static OSErr error = noErr;
    return error;
}

// The frame of a Memory Manager routine: traced and failed on request like every routine, with
// its result going to MemError.
class MemoryCall {
  public:
    template <typename... Arguments>
    explicit MemoryCall(const char* routine, const Arguments&... arguments)
        : call_(LeavesErrorState{}, routine, arguments...) {}
    ~MemoryCall() { SetMemoryError(call_.Result()); }
    MemoryCall(const MemoryCall&) = delete;
    MemoryCall& operator=(const MemoryCall&) = delete;

    [[nodiscard]] bool Failed() const { return call_.Failed(); }
    [[nodiscard]] OSErr Result() const { return call_.Result(); }
    void Fail(OSErr error) { call_.Fail(error); }

  private:
    RoutineCall call_;
};

// The refusal for a handle that is not live.
OSErr NotLiveHandleError(const void* handle) {
    return handle == nullptr ? nilHandleErr : memWZErr;
}

bool SizeIsAllowed(int32_t size) {
    return size >= 0 && size <= kLargestHandleSize;
}

}  // namespace

HandleRecord::HandleRecord(std::size_t size) : master_(nullptr), size_(size) {
    // One byte more than asked, so that an empty block still has a master pointer to it.
    storage_.resize(size + 1);
    master_ = storage_.data();
}

void HandleRecord::Resize(std::size_t size) {
    storage_.resize(size + 1);
    std::fill(storage_.begin() + static_cast<std::ptrdiff_t>(std::min(size_, size)), storage_.end(),
              0);
    size_ = size;
    master_ = storage_.data();
}

void HandleRecord::Assign(const void* bytes, std::size_t size) {
    Resize(size);
    if (size != 0) {
        std::memcpy(master_, bytes, size);
    }
}

HandleRecord* FindLiveHandle(const void* handle) {
    return LiveHandles().Find(handle);
}

std::size_t LiveHandleCount() {
    return LiveHandles().Count();
}

Handle MakeHandle(std::size_t size, OSErr* error) {
    if (size > static_cast<std::size_t>(kLargestHandleSize)) {
        *error = memFullErr;
        return nullptr;
    }
    try {
        auto record = std::make_unique<HandleRecord>(size);
        const Handle handle = record->AsHandle();
        LiveHandles().Adopt(handle, std::move(record));
        *error = noErr;
        return handle;
    } catch (const std::bad_alloc&) {
        *error = memFullErr;
        return nullptr;
    }
}

void SetMemoryError(OSErr error) {
    MemoryError() = error;
}

}  // namespace engine

using engine::MemoryCall;

namespace {

Handle NewHandleOfSize(const char* routine, int32_t byteCount) {
    MemoryCall call(routine, byteCount);
    if (call.Failed()) {
        return nullptr;
    }
    if (byteCount < 0) {
        call.Fail(paramErr);
        return nullptr;
    }
    OSErr error = noErr;
    const Handle handle = engine::MakeHandle(static_cast<std::size_t>(byteCount), &error);
    call.Fail(error);
    return handle;
}

}  // namespace

// Every new block is zeroed, so NewHandle and NewHandleClear differ only in name.
extern "C" Handle NewHandle(int32_t byteCount) {
    return NewHandleOfSize("NewHandle", byteCount);
}

extern "C" Handle NewHandleClear(int32_t byteCount) {
    return NewHandleOfSize("NewHandleClear", byteCount);
}

extern "C" void DisposeHandle(Handle handle) {
    MemoryCall call("DisposeHandle", handle);
    if (call.Failed()) {
        return;
    }
    std::unique_ptr<engine::HandleRecord> record = engine::LiveHandles().Release(handle);
    if (record == nullptr) {
        call.Fail(engine::NotLiveHandleError(handle));
    }
}

extern "C" int32_t GetHandleSize(Handle handle) {
    MemoryCall call("GetHandleSize", handle);
    if (call.Failed()) {
        return 0;
    }
    const engine::HandleRecord* record = engine::FindLiveHandle(handle);
    if (record == nullptr) {
        call.Fail(engine::NotLiveHandleError(handle));
        return 0;
    }
    return static_cast<int32_t>(record->Size());
}

extern "C" void SetHandleSize(Handle handle, int32_t newSize) {
    MemoryCall call("SetHandleSize", handle, newSize);
    if (call.Failed()) {
        return;
    }
    engine::HandleRecord* record = engine::FindLiveHandle(handle);
    if (record == nullptr) {
        call.Fail(engine::NotLiveHandleError(handle));
        return;
    }
    if (newSize < 0) {
        call.Fail(paramErr);
        return;
    }
    if (!engine::SizeIsAllowed(newSize)) {
        call.Fail(memFullErr);
        return;
    }
    try {
        record->Resize(static_cast<std::size_t>(newSize));
    } catch (const std::bad_alloc&) {
        call.Fail(memFullErr);
    }
}

extern "C" OSErr PtrToHand(const void* source, Handle* destination, int32_t size) {
    MemoryCall call("PtrToHand", source, destination, size);
    if (call.Failed()) {
        return call.Result();
    }
    if (destination == nullptr || size < 0 || (source == nullptr && size > 0)) {
        call.Fail(paramErr);
        return call.Result();
    }
    OSErr error = noErr;
    const Handle handle = engine::MakeHandle(static_cast<std::size_t>(size), &error);
    if (handle == nullptr) {
        call.Fail(error);
        return call.Result();
    }
    if (size > 0) {
        std::memcpy(*handle, source, static_cast<std::size_t>(size));
    }
    *destination = handle;
    return noErr;
}

extern "C" OSErr MemError(void) {
    engine::RoutineCall call(engine::LeavesErrorState{}, "MemError");
    return engine::MemoryError();
}
