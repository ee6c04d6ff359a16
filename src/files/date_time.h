// The instant CZtFile::SetTime takes: seconds since 0000-01-01 00:00:00 of the
// proleptic Gregorian calendar, as a double (the form the callers keep).
#pragma once

namespace tabulon::files {

struct DateTime {
    double m_seconds = 0.0;

    // Seconds from 0000-01-01 to 1970-01-01 00:00:00.
    static constexpr double kUnixEpochSeconds = 62167219200.0;

    static DateTime FromUnixSeconds(double unixSeconds) {
        return DateTime{unixSeconds + kUnixEpochSeconds};
    }
    double GetSeconds() const { return m_seconds; }
};

}  // namespace tabulon::files
