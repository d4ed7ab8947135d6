// The set of live records of one kind that the engine made and hands out by address. A handle is
// looked up by its value alone, so one the engine did not make, or has disposed of, is never
// dereferenced.
#pragma once

#include <cstddef>
#include <memory>
#include <unordered_map>

namespace engine {

template <typename Record>
class LiveRegistry {
  public:
    // Takes ownership of `record`, handed out as `handle` (its address, or that of a part of it).
    // Throws std::bad_alloc when the set cannot grow; the record is then destroyed.
    void Adopt(const void* handle, std::unique_ptr<Record> record) {
        records_.emplace(handle, std::move(record));
    }

    // The live record with that handle, or null.
    [[nodiscard]] Record* Find(const void* handle) const {
        const auto found = records_.find(handle);
        return found == records_.end() ? nullptr : found->second.get();
    }

    // Takes the record out of the set and gives it back to the caller, or null when not live.
    [[nodiscard]] std::unique_ptr<Record> Release(const void* handle) {
        const auto found = records_.find(handle);
        if (found == records_.end()) {
            return nullptr;
        }
        std::unique_ptr<Record> record = std::move(found->second);
        records_.erase(found);
        return record;
    }

    [[nodiscard]] std::size_t Count() const { return records_.size(); }

    // Calls `visit` with every live record; `visit` must not add or release records.
    template <typename Visit>
    void ForEach(Visit visit) const {
        for (const auto& entry : records_) {
            visit(*entry.second);
        }
    }

  private:
    std::unordered_map<const void*, std::unique_ptr<Record>> records_;
};

}  // namespace engine
