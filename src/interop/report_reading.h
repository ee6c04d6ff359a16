// One conversion's reading of its report: the header and the footer, then
// the row ranges of the pages one after the other, as the driver needs them.
// Two readings give the same answers: the block scanner's (the conversion's),
// and the reference, the tag iterator over the line table (for tests and
// benchmarks to compare against).
//
// Contract: used by the conversion's thread only (the block reading may cut
// pages ahead on a worker thread of its own, which only reads the report and
// works in memory, and is joined when the reading is destroyed). The order is
// Capture, then NextPage until it answers 0 or less.
#pragma once

#include <cstdint>
#include <memory>

#include "text/zt_string.h"

class CZtFile;

namespace tabulon::html {
class ReportBytes;
}

namespace tabulon::interop {

class ReportReading {
  public:
    ReportReading() = default;
    ReportReading(const ReportReading&) = delete;
    ReportReading& operator=(const ReportReading&) = delete;
    virtual ~ReportReading() = default;

    // CaptureHeader and CaptureFooter (report_scanner.h): false when either
    // fails, with what was missing in `missing` (one of the reasons there).
    virtual bool Capture(CZtString& header, CZtString& footer, const char** missing) = 0;

    // ReadPageRowRange: the next page's row groups within `maxRows` and
    // `budget`, as the offsets from..to (both inclusive); the count of groups
    // (> 0), 0 when no group follows, -1 when the range cannot be copied.
    // The same two limits on every call.
    virtual int NextPage(int maxRows, int budget, unsigned& from, unsigned& to) = 0;

    // The report's bytes, for the page writer.
    virtual tabulon::html::ReportBytes& Bytes() = 0;
    // The file object, for the reason an open failed (m_handle 0).
    virtual const CZtFile& File() const = 0;
    // Whether the scan met a line of 2 GiB or more, which no position of the
    // iterator can address (the conversion refuses such a report).
    virtual bool HasLineTooLong() const = 0;
    // Bytes read from the report so far, for tests of what the reading costs.
    virtual uint64_t BytesRead() const = 0;
};

}  // namespace tabulon::interop

// The reading a conversion uses: the block scanner's, or the reference's
// while SetReferenceReading (conversion_driver.h) says so.
std::unique_ptr<tabulon::interop::ReportReading> OpenBlockReading(const CZtString& path);
std::unique_ptr<tabulon::interop::ReportReading> OpenReferenceReading(const CZtString& path);
