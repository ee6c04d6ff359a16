/*
 * Converts FileTime ticks to local time, Unix time and packed DOS fields, and sets a file's times.
 * Conversions to seconds go through FloorDiv after subtracting kUnixEpochTicks. FileTimeToDos
 * applies no zone offset, so local fields need FileTimeToLocal first.
 */
#include "platform/file_time.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <string>

#include "platform/posix/failure.h"
#include "platform/posix/native_path.h"
#include "platform/posix/native_status.h"

namespace platform {
namespace {

constexpr int64_t kSecondsPerDay = 86'400;

// Floor division, so instants before 1970 round towards the past.
int64_t FloorDiv(int64_t a, int64_t b) {
    // Plain division truncates towards zero; one is taken off when a remainder is left and the
    // signs differ: -1 / 86400 gives 0 - 1 = -1.
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

int64_t UnixSeconds(FileTime t) {
    return FloorDiv(t.ticks - kUnixEpochTicks, kTicksPerSecond);
}

timespec ToTimespec(FileTime t) {
    int64_t sinceEpoch = t.ticks - kUnixEpochTicks;
    int64_t seconds = FloorDiv(sinceEpoch, kTicksPerSecond);
    // The floor keeps tv_nsec non-negative: one tick before the epoch becomes second -1 plus
    // (kTicksPerSecond - 1) * 100 ns.
    return timespec{static_cast<time_t>(seconds),
                    static_cast<long>((sinceEpoch - seconds * kTicksPerSecond) * 100)};
}

// Days since 1970-01-01 to a proleptic Gregorian date (the era-based method).
void CivilFromDays(int64_t days, int64_t* year, unsigned* month, unsigned* day) {
    // Counts from 0000-03-01, so a leap day falls at the end of a counted year. Day 0 becomes
    // 719468: era 4, yearOfEra 369, dayOfYear 306, mp 10, hence 1 January, and the January carry
    // makes it 1970.
    days += 719'468;
    int64_t era = FloorDiv(days, 146'097);
    auto dayOfEra = static_cast<unsigned>(days - era * 146'097);
    unsigned yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36'524 - dayOfEra / 146'096) / 365;
    unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    unsigned mp = (5 * dayOfYear + 2) / 153;
    *day = dayOfYear - (153 * mp + 2) / 5 + 1;
    *month = mp < 10 ? mp + 3 : mp - 9;
    *year = static_cast<int64_t>(yearOfEra) + era * 400 + (*month <= 2 ? 1 : 0);
}

}  // namespace

FileTime CurrentFileTime() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return posix::ToFileTime(now);
}

bool FileTimeToLocal(FileTime utc, FileTime* local) {
    time_t seconds = static_cast<time_t>(UnixSeconds(utc));
    struct tm broken;
    if (localtime_r(&seconds, &broken) == nullptr) {
        return posix::Fail(EOVERFLOW);
    }
    local->ticks = utc.ticks + static_cast<int64_t>(broken.tm_gmtoff) * kTicksPerSecond;
    return true;
}

bool FileTimeToDos(FileTime time, uint16_t* dosDate, uint16_t* dosTime) {
    int64_t seconds = UnixSeconds(time);
    int64_t days = FloorDiv(seconds, kSecondsPerDay);
    int64_t secondOfDay = seconds - days * kSecondsPerDay;
    int64_t year;
    unsigned month, day;
    CivilFromDays(days, &year, &month, &day);
    // The date keeps the year in seven bits from 1980, so 127 (2107) is the last that fits.
    if (year < 1980 || year > 2107) {
        return posix::Fail(EINVAL);
    }
    *dosDate = static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
    *dosTime = static_cast<uint16_t>(((secondOfDay / 3600) << 11) |
                                     (((secondOfDay / 60) % 60) << 5) | ((secondOfDay % 60) / 2));
    return true;
}

bool SetFileTimes(const char16_t* path, const FileTime* lastAccess, const FileTime* lastWrite) {
    std::string native;
    if (!posix::ToNativePath(path, &native)) {
        return posix::FailWithErrno();
    }
    timespec times[2];
    // A null pointer leaves that timestamp of the file unchanged.
    times[0] = lastAccess ? ToTimespec(*lastAccess) : timespec{0, UTIME_OMIT};
    times[1] = lastWrite ? ToTimespec(*lastWrite) : timespec{0, UTIME_OMIT};
    return utimensat(AT_FDCWD, native.c_str(), times, 0) == 0 ? true : posix::FailWithErrno();
}

}  // namespace platform
