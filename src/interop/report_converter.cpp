#include "interop/report_converter.h"

#include "interop/conversion_driver.h"
#include "interop/failure_text.h"
#include "text/encodings.h"
#include "text/zt_string_list.h"

using tabulon::interop::MutexGuard;

CZtMatrixReportConverter* g_ReportConverter = nullptr;
CZtMutex g_ReportConverterMutex("::g_ReportConverterMutex");

namespace {

// Held for the whole of a conversion, so that a second call from another
// thread waits for the first to end instead of replacing the registry's one
// converter. Taken before g_ReportConverterMutex, never by
// CancelConversionAsync, so a cancel still reaches the running conversion.
CZtMutex g_ConversionTurnMutex("::g_ConversionTurnMutex");

// Set while this thread converts. The turn mutex is re-entrant, so a progress
// callback that called ConvertReport would get in and replace the running
// converter in the registry; such a call is refused instead.
thread_local bool t_converting = false;

class ConvertingOnThisThread {
  public:
    ConvertingOnThisThread() { t_converting = true; }
    ~ConvertingOnThisThread() { t_converting = false; }
    ConvertingOnThisThread(const ConvertingOnThisThread&) = delete;
    ConvertingOnThisThread& operator=(const ConvertingOnThisThread&) = delete;
};

unsigned WideLength(const char16_t* text) {
    unsigned n = 0;
    if (text != nullptr) {
        while (text[n] != 0) {
            ++n;
        }
    }
    return n;
}

void AssignArgument(CZtString& out, const char16_t* text) {
    out.AssignWide(text, WideLength(text));
}

// The arguments' own faults, found before anything is touched: 0 when there
// are none, else the result of the call, with the reason in `reason`. The
// conversion from UTF-16 stops at an unpaired surrogate, so an ill-formed path
// would name another file (the text before the surrogate); it is refused
// instead: the report path with ConvertInputError, the name, the output and
// the extra paths with ConvertOutputError. A null extra-file array with a
// count above 0 is refused the same way (a count larger than the array cannot
// be seen).
int CheckArguments(const char16_t* inputPath, const char16_t* reportName,
                   const char16_t* outputPath, const char16_t* const* extraFiles,
                   uint32_t extraFileCount, const char*& reason) {
    if (!IsWellFormedUtf16(inputPath)) {
        reason = "the report path is not well-formed UTF-16";
        return ConvertInputError;
    }
    if (!IsWellFormedUtf16(reportName)) {
        reason = "the report name is not well-formed UTF-16";
        return ConvertOutputError;
    }
    if (!IsWellFormedUtf16(outputPath)) {
        reason = "the output path is not well-formed UTF-16";
        return ConvertOutputError;
    }
    if (extraFiles == nullptr && extraFileCount > 0) {
        reason = "no array of extra files for a count above 0";
        return ConvertOutputError;
    }
    for (uint32_t i = 0; i < extraFileCount; ++i) {
        if (!IsWellFormedUtf16(extraFiles[i])) {
            reason = "an extra file's path is not well-formed UTF-16";
            return ConvertOutputError;
        }
    }
    return ConvertSuccess;
}

// What GetLastConversionError says of a failed conversion that noted no
// reason of its own.
const char* DefaultReason(int result) {
    return result == ConvertInputError ? "the report is not a readable matrix report"
                                       : "the output could not be written";
}

// Withdraws and destroys the registered converter under the registry's mutex, so
// that no cancel request can be touching it meanwhile.
void WithdrawConverter() noexcept {
    MutexGuard registry(g_ReportConverterMutex);
    delete g_ReportConverter;
    g_ReportConverter = nullptr;
}

// After something was thrown out of a conversion: what the driver's cleanup
// would have done, as far as it can be done without the memory that ran out.
// Returns the conversion's result: a success when the output had already been
// delivered, since only the cleanup behind it was cut short.
int AbandonConversion() noexcept {
    // Only this thread writes the registry, and the turn is held, so the
    // pointer is this conversion's (or null before it was published).
    CZtMatrixReportConverter* converter = g_ReportConverter;
    int result = ConvertOutputError;
    if (converter != nullptr) {
        if (converter->m_outputDelivered) {
            result = ConvertSuccess;
        }
        try {
            CleanUpOutput(*converter, converter->m_outputDelivered);
        } catch (...) {
            // What could not be removed without memory stays; the extra files
            // were given back first, which needs none.
        }
    }
    WithdrawConverter();
    return result;
}

}  // namespace

CZtMatrixReportConverter::CZtMatrixReportConverter(const CZtString* inputPath,
                                                   const CZtString* reportName,
                                                   const CZtString* outputPath,
                                                   int32_t maxPageBytes, int32_t maxRowsPerPage,
                                                   bool zipOutput, const LList* extraFiles)
    : m_inputPath(inputPath),
      m_reportName(reportName),
      m_outputPath(outputPath),
      m_maxPageBytes(maxPageBytes),
      m_maxRowsPerPage(maxRowsPerPage),
      m_zipOutput(zipOutput),
      m_extraFiles(extraFiles),
      m_pages(sizeof(PageEntry*), nullptr, false, false),
      m_cancelMutex("CZtMatrixReportConverter::m_cancelMutex") {}

CZtMatrixReportConverter::~CZtMatrixReportConverter() {
    for (uint32_t i = 1; i <= m_pages.m_count; ++i) {
        PageEntry* entry = nullptr;
        m_pages.GetItem(i, &entry);
        delete entry;
    }
    // The list's own destructor frees its storage. Emptying it first could
    // shrink the block, a reallocation that may fail while memory is short.
}

const PageEntry& CZtMatrixReportConverter::GetPage(uint32_t position) const {
    PageEntry* entry = nullptr;
    m_pages.GetItem(position, &entry);
    return *entry;
}

void CZtMatrixReportConverter::RequestCancel() {
    m_cancelMutex.Lock(-1);
    m_cancelRequested = true;
    m_cancelMutex.Unlock();
}

bool CZtMatrixReportConverter::IsCancelRequested() {
    m_cancelMutex.Lock(-1);
    const bool requested = m_cancelRequested;
    m_cancelMutex.Unlock();
    return requested;
}

namespace tabulon::interop {

int ConvertReport(const char16_t* inputPath, const char16_t* reportName, const char16_t* outputPath,
                  int32_t maxPageBytes, int32_t maxRowsPerPage, bool zipOutput,
                  const char16_t* const* extraFiles, uint32_t extraFileCount,
                  ConversionProgressCallback progress) {
    if (t_converting) {
        SetLastConversionError(
            "ConvertReport was called from inside the progress callback of the conversion "
            "running on this thread");
        return ConvertOutputError;
    }
    const char* reason = "";
    if (const int refused =
            CheckArguments(inputPath, reportName, outputPath, extraFiles, extraFileCount, reason)) {
        SetLastConversionError(reason);
        return refused;
    }
    MutexGuard turn(g_ConversionTurnMutex);
    ConvertingOnThisThread converting;

    // Declared outside the try block: the converter borrows them, and they
    // must outlive the undoing in the handler.
    CZtString input;
    CZtString name;
    CZtString output;
    CZtStringList extra;
    int result = ConvertOutputError;
    try {
        // What killed conversions left in the temporary directory goes first.
        tabulon::interop::ReclaimAbandonedStaging();
        AssignArgument(input, inputPath);
        AssignArgument(name, reportName);
        AssignArgument(output, outputPath);
        CZtString path;
        for (uint32_t i = 0; i < extraFileCount; ++i) {
            AssignArgument(path, extraFiles[i]);
            extra.Add(path);
        }
        {
            MutexGuard registry(g_ReportConverterMutex);
            g_ReportConverter = new CZtMatrixReportConverter(&input, &name, &output, maxPageBytes,
                                                             maxRowsPerPage, zipOutput, &extra);
        }
        result = RunConversion(progress);
        const CZtString& noted = g_ReportConverter->m_failureText;
        if (result == ConvertSuccess) {
            ClearLastConversionError();
        } else if (noted.GetLength() > 0) {
            SetLastConversionError(noted);
        } else {
            SetLastConversionError(DefaultReason(result));
        }
        WithdrawConverter();
    } catch (...) {
        // Memory ran out (std::bad_alloc or the int 2) or something else was
        // thrown: nothing may cross the C boundary.
        result = AbandonConversion();
        if (result == ConvertSuccess) {
            ClearLastConversionError();
        } else {
            SetLastConversionErrorOutOfMemory();
        }
    }
    return result;
}

int CancelConversionAsync() {
    g_ReportConverterMutex.Lock(-1);
    if (g_ReportConverter != nullptr) {
        g_ReportConverter->RequestCancel();
    }
    return g_ReportConverterMutex.Unlock() ? 1 : 0;
}

int GetTBNIVersion() {
    return 1;
}

}  // namespace tabulon::interop
