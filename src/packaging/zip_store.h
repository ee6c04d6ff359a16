// Storing listed files as archive entries: the pieces shared by the writer
// that lets minizip compress each file as it reads it and the one that puts
// in entries compressed beforehand (zip_ordered_writer.h).
#pragma once

#include <minizip/zip.h>

#include <cstdint>

#include "text/zt_string.h"

namespace zip_store {

// Pieces in which files are read and handed to minizip.
inline constexpr uint32_t kReadBufferBytes = 16'384;

// What the entries stored so far call for at the end.
struct StoredEntries {
    uint64_t count = 0;
    bool anyZip64 = false;
};

// One listed file as it is to be stored.
struct EntryPlan {
    CZtString name;
    zip_fileinfo info{};
    bool zip64 = false;
    uint64_t size = 0;  // when listed
};

// Fills `plan` for `path` (name, last-write time, Zip64 choice). False when
// the path is not a regular file: it leaves no entry.
bool PlanEntry(const CZtString& rootDir, const CZtString& path, uint64_t zip64Threshold,
               EntryPlan* plan);

// True when `path` is (still) a regular file.
bool IsRegularFile(const CZtString& path);

// Stores `path` as planned, minizip compressing while the file is read in
// kReadBufferBytes pieces through `buffer`. Returns the failure message, or
// null when the entry was stored (counted in `stored`).
const char* StoreStreamed(zipFile zip, const CZtString& path, const EntryPlan& plan, char* buffer,
                          StoredEntries* stored);

}  // namespace zip_store
