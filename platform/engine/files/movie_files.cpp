#include "platform/engine/files/movie_files.h"

#include <algorithm>
#include <limits>
#include <map>
#include <vector>

#include "platform/engine/files/save_plan.h"
#include "platform/engine/model/file_specs.h"

namespace engine {
namespace {

constexpr int16_t kFirstReferenceNumber = 1;
constexpr int16_t kLastReferenceNumber = std::numeric_limits<int16_t>::max();

class OpenMovieFiles {
  public:
    OSErr Add(std::unique_ptr<OpenMovieFileRecord> file, int16_t* referenceNumber) {
        for (int attempt = kFirstReferenceNumber; attempt <= kLastReferenceNumber; ++attempt) {
            const int16_t candidate = next_;
            next_ = next_ == kLastReferenceNumber ? kFirstReferenceNumber
                                                  : static_cast<int16_t>(next_ + 1);
            if (files_.count(candidate) == 0) {
                files_.emplace(candidate, std::move(file));
                *referenceNumber = candidate;
                return noErr;
            }
        }
        // Every number is in use: the File Manager's answer to too many open files.
        constexpr OSErr tmfoErr = -42;
        return tmfoErr;
    }

    OpenMovieFileRecord* Find(int16_t referenceNumber) const {
        const auto found = files_.find(referenceNumber);
        return found == files_.end() ? nullptr : found->second.get();
    }

    std::unique_ptr<OpenMovieFileRecord> Remove(int16_t referenceNumber) {
        const auto found = files_.find(referenceNumber);
        if (found == files_.end()) {
            return nullptr;
        }
        std::unique_ptr<OpenMovieFileRecord> file = std::move(found->second);
        files_.erase(found);
        return file;
    }

    bool IsOpenForWriting(const std::string& path) const {
        return std::any_of(files_.begin(), files_.end(), [&](const auto& entry) {
            return entry.second->canWrite && IsSameFile(entry.second->path, path);
        });
    }

  private:
    std::map<int16_t, std::unique_ptr<OpenMovieFileRecord>> files_;
    int16_t next_ = kFirstReferenceNumber;
};

// Never destroyed, so that files closed while the process exits still find it.
OpenMovieFiles& TheOpenMovieFiles() {
    static auto* files = new OpenMovieFiles;
    return *files;
}

// A file stays read while any movie holds it open, whichever movie that is now (edits share
// media between movies).
std::vector<std::weak_ptr<SourceFile>>& FilesBeingRead() {
    static auto* files = new std::vector<std::weak_ptr<SourceFile>>;
    return *files;
}

void ForgetClosedFiles() {
    auto& files = FilesBeingRead();
    files.erase(
        std::remove_if(files.begin(), files.end(),
                       [](const std::weak_ptr<SourceFile>& file) { return file.expired(); }),
        files.end());
}

}  // namespace

OSErr AddOpenMovieFile(std::unique_ptr<OpenMovieFileRecord> file, int16_t* referenceNumber) {
    return TheOpenMovieFiles().Add(std::move(file), referenceNumber);
}

OpenMovieFileRecord* FindOpenMovieFile(int16_t referenceNumber) {
    return TheOpenMovieFiles().Find(referenceNumber);
}

std::unique_ptr<OpenMovieFileRecord> RemoveOpenMovieFile(int16_t referenceNumber) {
    return TheOpenMovieFiles().Remove(referenceNumber);
}

bool IsMovieFileOpenForWriting(const std::string& path) {
    return TheOpenMovieFiles().IsOpenForWriting(path);
}

void NoteFilesReadBy(const MovieRecord& movie) {
    ForgetClosedFiles();
    auto& files = FilesBeingRead();
    for (const auto& track : movie.tracks) {
        if (track->media == nullptr) {
            continue;
        }
        for (const DataReference& reference : track->media->dataReferences) {
            if (reference.file != nullptr) {
                files.push_back(reference.file);
            }
        }
    }
}

bool IsFileReadByLiveMovie(const std::string& path) {
    for (const std::weak_ptr<SourceFile>& weak : FilesBeingRead()) {
        if (const std::shared_ptr<SourceFile> file = weak.lock()) {
            if (IsSameFile(file->Path(), path)) {
                return true;
            }
        }
    }
    return false;
}

OSErr PathArgument(const FSSpec* fileSpec, std::string* path) {
    if (fileSpec == nullptr) {
        return paramErr;
    }
    std::optional<std::string> named = PathFromFSSpec(*fileSpec);
    if (!named) {
        return paramErr;
    }
    *path = std::move(*named);
    return noErr;
}

}  // namespace engine
