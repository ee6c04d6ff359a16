// Storing entries in an archive: the messages of every failure, the plan of
// one entry (name, time, Zip64 choice), the count of what was stored, and
// the entry that minizip compresses itself while a file is read.
#pragma once

#include <minizip/zip.h>

#include <cstdint>

#include "platform/file_time.h"
#include "text/zt_string.h"

namespace tabulon::zip_store {

// The failure messages of the archive writer, each in one place.
inline constexpr const char* kAllocateFailed =
    "Zip module: Unable to allocate memory for compression.";
inline constexpr const char* kCreateFailed = "Zip module: Unable to open zip file for compression.";
inline constexpr const char* kListFailed = "Zip module: Unable to list the files for compression.";
inline constexpr const char* kStatusFailed =
    "Zip module: Unable to read the status of a file for insertion into zip archive.";
inline constexpr const char* kAddFailed = "Zip module: Unable to add new file to zip archive.";
inline constexpr const char* kOpenFailed =
    "Zip module: Unable to open file to read for insertion into zip archive.";
inline constexpr const char* kReadFailed =
    "Zip module: Error during read of file for insertion into zip archive.";
inline constexpr const char* kWriteFailed = "Zip module: Unable to write file into zip archive.";
inline constexpr const char* kEntryCloseFailed =
    "Zip module: Unable to close file inserted into zip archive.";
inline constexpr const char* kCloseFailed = "Zip module: Unable to close zip archive.";
inline constexpr const char* kFlushFailed = "Zip module: Unable to flush zip archive to disk.";

// Pieces in which files are read and handed to minizip.
inline constexpr uint32_t kReadBufferBytes = 16'384;

// One entry as it is to be stored.
struct EntryPlan {
    CZtString name;
    zip_fileinfo info{};
    bool zip64 = false;
    uint64_t size = 0;  // of a file: when its status was read
};

// What the entries stored so far call for at the end.
struct StoredEntries {
    uint64_t count = 0;
    bool anyZip64 = false;

    void Add(const EntryPlan& plan) {
        ++count;
        anyZip64 = anyZip64 || plan.zip64;
    }
};

// Stores the file at `path` as planned, minizip compressing while the file is
// read in kReadBufferBytes pieces through `buffer`. Returns the failure
// message, or null when the entry was stored (counted in `stored`). A file
// that cannot be opened or read fails; the entry then stays open for zipClose
// to finish.
const char* StoreStreamed(zipFile zip, const CZtString& path, const EntryPlan& plan, char* buffer,
                          StoredEntries* stored);

}  // namespace tabulon::zip_store
