// File times as the system counts them, their conversion to the local DOS
// date and time of a zip entry, and setting a file's times.
#pragma once

#include <cstdint>

namespace platform {

// An instant in 100-nanosecond ticks since 1601-01-01 00:00:00 UTC, signed.
// This is the Windows FILETIME count, chosen so that the file object's time
// arithmetic (Unix seconds * 10,000,000 + kUnixEpochTicks) and the zip
// writer's two-step local/DOS conversion carry over unchanged. Signed so a
// time just before 1970 (Unix time -1) stays representable.
struct FileTime {
    int64_t ticks = 0;
};

inline constexpr int64_t kTicksPerSecond = 10'000'000;
inline constexpr int64_t kUnixEpochTicks = 116'444'736'000'000'000;  // 1970-01-01 in ticks

// The time now, as the file system would stamp a file written at this
// moment (CLOCK_REALTIME; GetSystemTimeAsFileTime on Windows).
FileTime CurrentFileTime();

// Shifts a UTC file time into local time, by the time-zone rules in force at
// that instant. (Windows applies today's offset to every instant; the only
// use here is the zip entry's stamp, where the file's own offset is right.)
// Returns false, with errno and the last system error set, when the instant
// cannot be broken down.
bool FileTimeToLocal(FileTime utc, FileTime* local);

// Breaks a file time down into the DOS date (bits 15-9 years since 1980,
// 8-5 month, 4-0 day) and DOS time (15-11 hour, 10-5 minute, 4-0 seconds / 2,
// so odd seconds round down). Pure arithmetic, no time zone. Like Windows it
// fails (false, errno EINVAL) outside the years 1980..2107.
bool FileTimeToDos(FileTime time, uint16_t* dosDate, uint16_t* dosTime);

// Sets the last-access and last-write times of the file or directory at
// `path`; a null pointer leaves that time as it is. The file needs no open
// descriptor and may be read-only (as with FILE_WRITE_ATTRIBUTES on Windows).
// Returns false with errno and the last system error set (ENOENT for a
// missing file).
bool SetFileTimes(const char16_t* path, const FileTime* lastAccess, const FileTime* lastWrite);

}  // namespace platform
