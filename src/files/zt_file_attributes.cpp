// CZtFile: permissions and times of the named file (no descriptor involved).
#include <cmath>
#include <cstdint>

#include "files/zt_file.h"
#include "platform/descriptors.h"
#include "platform/file_time.h"
#include "platform/path_ops.h"

bool CZtFile::IsReadOnly() {
    const char16_t* name = m_name.GetWide();
    return !platform::PathAccess(name, platform::kAccessWrite) ||
           !platform::PathAccess(name, platform::kAccessRead);
}

bool CZtFile::SetReadOnly() {
    return platform::ChangeMode(m_name.GetWide(), platform::kPermissionRead);
}

bool CZtFile::SetWritable() {
    return platform::ChangeMode(m_name.GetWide(),
                                platform::kPermissionRead | platform::kPermissionWrite);
}

bool CZtFile::SetTime(const tabulon::files::DateTime& when) {
    // Instants before 1970 all become Unix time -1. Later ones keep 64 bits, so
    // dates after January 2038 are set as given; an instant whose tick count
    // would not fit (or no number at all) is refused.
    constexpr double kLatestUnixSeconds =
        static_cast<double>((INT64_MAX - platform::kUnixEpochTicks) / platform::kTicksPerSecond);
    const double seconds = when.GetSeconds();
    if (std::isnan(seconds)) {
        return false;
    }
    int64_t unixTime = -1;
    if (seconds >= tabulon::files::DateTime::kUnixEpochSeconds) {
        const double sinceEpoch = seconds - tabulon::files::DateTime::kUnixEpochSeconds;
        if (sinceEpoch >= kLatestUnixSeconds) {
            return false;
        }
        unixTime = static_cast<int64_t>(sinceEpoch);  // truncated toward zero
    }
    const platform::FileTime time{unixTime * platform::kTicksPerSecond + platform::kUnixEpochTicks};
    return platform::SetFileTimes(m_name.GetWide(), &time, &time);
}
