// The movie files a program has open, by the reference numbers OpenMovieFile and CreateMovieFile
// give out, and the files live movies read their samples from.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/engine/files/file_replacement.h"
#include "platform/engine/model/movie_model.h"
#include "platform/engine/model/source_file.h"

namespace engine {

// File Manager results the movie file routines pass on.
constexpr OSErr fBsyErr = -47;
constexpr OSErr rfNumErr = -51;

struct OpenMovieFileRecord {
    std::string path;
    bool canRead = false;
    bool canWrite = false;
    // Held open for reading while the reference number lives (OpenMovieFile with read access).
    std::shared_ptr<SourceFile> reading;
    // CreateMovieFile over a file that exists: the file that will take its place, written by
    // AddMovieResource; the old file stays until then, and stays for good if that fails.
    std::unique_ptr<FileReplacement> replacement;
};

// Gives the record a reference number (positive; a closed one comes back only after every other
// has been used). Throws std::bad_alloc.
[[nodiscard]] OSErr AddOpenMovieFile(std::unique_ptr<OpenMovieFileRecord> file,
                                     int16_t* referenceNumber);
// The open file with that number, or null.
[[nodiscard]] OpenMovieFileRecord* FindOpenMovieFile(int16_t referenceNumber);
// Takes the file out of the table, or gives null when the number is not open.
[[nodiscard]] std::unique_ptr<OpenMovieFileRecord> RemoveOpenMovieFile(int16_t referenceNumber);

// True when an open reference number may write the file at `path`: only one at a time may, as
// the File Manager has it.
[[nodiscard]] bool IsMovieFileOpenForWriting(const std::string& path);

// Remembers the files the movie reads samples from, for as long as any movie keeps them open.
// Throws std::bad_alloc.
void NoteFilesReadBy(const MovieRecord& movie);
// True while a live movie reads samples from the file at `path`.
[[nodiscard]] bool IsFileReadByLiveMovie(const std::string& path);

// The full path an FSSpec names, or paramErr for one the engine did not make.
[[nodiscard]] OSErr PathArgument(const FSSpec* fileSpec, std::string* path);

}  // namespace engine
