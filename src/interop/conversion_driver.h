// The main loop of one conversion: capture the report's header and footer,
// cut the table body into pages, report progress, honour a cancel request,
// finish (index, extra files, delivery) and clean up the staging directory.
#pragma once

#include <cstdint>

#include "TabulonInterop.h"

// Runs the conversion of g_ReportConverter and returns its ConvertResult.
// `progress` (may be null) is called once after every page written, with no
// lock held. A cancel request is looked at after the directories are made
// and after every page; once seen, no further page is cut and the pages
// written so far are finished and delivered.
// REQUIRES: the calling thread published g_ReportConverter and keeps it
// published for the whole call.
int RunConversion(ConversionProgressCallback progress);

// Bytes of rows one page may hold: maxPageBytes less the header and the
// footer, each counted one byte longer than it is. Never wraps: a limit too
// small for the pieces gives zero or a negative budget (INT32_MIN at the
// least), that is one row group per page.
int32_t ComputePageBudget(int32_t maxPageBytes, uint32_t headerLength, uint32_t footerLength);

// For tests and benchmarks that compare the two readings: true makes the
// conversion cut pages with the tag iterator over the line table (the
// reference) instead of the block scanner. Returns the setting it replaces.
bool SetReferenceReading(bool reference);

// consumed / size with each number rounded to single precision first and
// the division done in single precision; not clamped.
float ProgressFraction(uint32_t consumed, uint32_t size);

// The first report size that the 32-bit offsets of a conversion cannot
// address; such a report is refused as input before anything is read.
inline constexpr uint64_t kFirstUnaddressableReportSize = uint64_t(1) << 32;
