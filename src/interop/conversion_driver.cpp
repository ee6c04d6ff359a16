#include "interop/conversion_driver.h"

#include <atomic>
#include <memory>

#include "files/zt_file.h"
#include "html/report_bytes.h"
#include "interop/failure_text.h"
#include "interop/output_staging.h"
#include "interop/page_writer.h"
#include "interop/report_converter.h"
#include "interop/report_reading.h"
#include "interop/report_scanner.h"
#include "packaging/paths.h"
#include "platform/file_status.h"

using tabulon::html::ReportBytes;
using tabulon::interop::ReportReading;

int32_t ComputePageBudget(int32_t maxPageBytes, uint32_t headerLength, uint32_t footerLength) {
    // In 64 bits the difference cannot overflow; only the lower end needs a
    // bound, since the budget is at most maxPageBytes - 2.
    const int64_t budget =
        int64_t{maxPageBytes} - (int64_t{headerLength} + 1) - (int64_t{footerLength} + 1);
    return budget < INT32_MIN ? INT32_MIN : static_cast<int32_t>(budget);
}

float ProgressFraction(uint32_t consumed, uint32_t size) {
    const float numerator = static_cast<float>(static_cast<double>(consumed));
    const float denominator = static_cast<float>(static_cast<double>(size));
    return numerator / denominator;
}

namespace {

std::atomic<bool> g_referenceReading{false};

}  // namespace

bool SetReferenceReading(bool reference) {
    return g_referenceReading.exchange(reference);
}

namespace {

// The line table and every offset of the scan are 32-bit; checked before the
// source reads the file, which it would otherwise do to the end in vain.
bool IsTooLargeToAddress(const CZtString& path) {
    platform::Status status;
    return GetPathStatus(path, 'e', &status) &&
           (status.mode & platform::kModeTypeMask) == platform::kModeRegular &&
           static_cast<uint64_t>(status.size) >= kFirstUnaddressableReportSize;
}

// Why the report could not be read: it could not be opened, it changed or
// failed to read under the conversion, it has a line no position can
// address, or `missing` names the part of a matrix report it lacks.
void NoteReadingFailure(CZtMatrixReportConverter& converter, ReportReading& reading,
                        const char* missing) {
    const CZtFile& file = reading.File();
    if (file.m_handle == 0) {
        NoteFailure(converter, "opening the report", *converter.m_inputPath, file.m_errorText);
    } else if (!reading.Bytes().IsIntact()) {
        NoteFailure(converter, "reading the report", *converter.m_inputPath,
                    CZtString("it shrank or could not be read while it was converted"));
    } else if (reading.HasLineTooLong()) {
        NoteFailure(converter, kLineTooLong);
    } else if (missing != nullptr) {
        NoteFailure(converter, missing);
    }
}

// Whether what the reading gave so far can be trusted: the report is still
// the one it began with, and no line was beyond the scan's positions.
bool ReadingHolds(ReportReading& reading) {
    return reading.Bytes().IsIntact() && !reading.HasLineTooLong();
}

}  // namespace

int RunConversion(ConversionProgressCallback progress) {
    CZtMatrixReportConverter& converter = *g_ReportConverter;
    if (IsTooLargeToAddress(*converter.m_inputPath)) {
        NoteFailure(converter, "the report is larger than 4 GiB");
        return ConvertInputError;
    }
    std::unique_ptr<ReportReading> reading = g_referenceReading.load(std::memory_order_relaxed)
                                                 ? OpenReferenceReading(*converter.m_inputPath)
                                                 : OpenBlockReading(*converter.m_inputPath);
    CZtString header;
    CZtString footer;

    const char* missing = nullptr;
    if (!reading->Capture(header, footer, &missing) || !ReadingHolds(*reading)) {
        NoteReadingFailure(converter, *reading, missing);
        return ConvertInputError;  // nothing made yet, so nothing to clean up
    }
    const int32_t budget =
        ComputePageBudget(converter.m_maxPageBytes, header.GetLength(), footer.GetLength());
    // Unsigned 32-bit like the offsets it counts; each piece counts one byte
    // more than its length.
    uint32_t consumed = (header.GetLength() + 1) + (footer.GetLength() + 1);
    uint32_t rowsWritten = 0;
    int result = ConvertSuccess;
    bool error = false;

    if (!PrepareDirectories(converter)) {
        result = ConvertOutputError;
        error = true;
    }
    bool cancelSeen = converter.IsCancelRequested();

    ReportBytes& bytes = reading->Bytes();
    while (!error && !cancelSeen) {
        unsigned rowsFrom = 0;
        unsigned rowsTo = 0;
        const int n = reading->NextPage(converter.m_maxRowsPerPage, budget, rowsFrom, rowsTo);
        bool lastPass = false;
        if (!ReadingHolds(*reading)) {
            // A line could not be read in full, or the file is shorter than
            // it was: the report shrank under the conversion, and what the
            // scan saw after that point is not the report. Its rows are not
            // cut short silently. Or the scan met a line it cannot address.
            NoteReadingFailure(converter, *reading, nullptr);
            result = ConvertInputError;
            error = true;
        } else if (n > 0) {
            const uint32_t first = rowsWritten + 1;
            const uint32_t last = rowsWritten + static_cast<uint32_t>(n);
            uint32_t rowsLength = 0;
            const bool written =
                WritePageFromSource(converter, converter.m_pageDir, bytes, rowsFrom, rowsTo, first,
                                    last, header, footer, rowsLength);
            if (!bytes.IsIntact()) {
                // The rows could not be copied in full: the report shrank
                // between the scan and the copy.
                NoteReadingFailure(converter, *reading, nullptr);
                result = ConvertInputError;
                error = true;
            } else if (written) {
                consumed += rowsLength + 1;
                rowsWritten = last;
                if (progress != nullptr) {
                    progress(ProgressFraction(consumed, bytes.GetSize()));
                }
            } else {
                result = ConvertOutputError;
                error = true;
            }
        } else if (n < 0) {
            NoteReadingFailure(converter, *reading, kUnreadableRange);
            result = ConvertInputError;
            error = true;
        } else if (converter.GetPageCount() == 0) {
            NoteFailure(converter, kNoRowGroup);
            result = ConvertInputError;  // a heading row but not one row group
            error = true;
        } else {
            lastPass = true;
        }
        cancelSeen = converter.IsCancelRequested();
        if (lastPass) {
            break;
        }
    }
    reading.reset();  // a scan that ran ahead stops here

    // Finishing, after the rows ran out or a cancel was seen; an error in the
    // same pass as a cancel wins, and nothing is finished.
    if (!error) {
        if (WriteIndex(converter) && MoveExtraFiles(converter) && DeliverOutput(converter)) {
            converter.m_outputDelivered = true;
        } else {
            result = ConvertOutputError;
        }
    }

    // Cleanup. Extra files go back to their owner before the directory that
    // holds them is removed, an unfinished archive goes; after a delivery
    // into a directory there is nothing left under the staging path.
    CleanUpOutput(converter, result == ConvertSuccess);
    return result;
}
