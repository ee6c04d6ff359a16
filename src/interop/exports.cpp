// The exported C interface: each function forwards to the library side
// (report_converter.h), and nothing thrown crosses into the host.
#include "TabulonInterop.h"
#include "interop/report_converter.h"

extern "C" {

TBNI_EXPORT int ConvertReport(const char16_t* inputPath, const char16_t* reportName,
                              const char16_t* outputPath, int32_t maxPageBytes,
                              int32_t maxRowsPerPage, bool zipOutput,
                              const char16_t* const* extraFiles, uint32_t extraFileCount,
                              ConversionProgressCallback progress) {
    try {
        return tabulon::interop::ConvertReport(inputPath, reportName, outputPath, maxPageBytes,
                                               maxRowsPerPage, zipOutput, extraFiles,
                                               extraFileCount, progress);
    } catch (...) {
        // The library side already stops what a conversion throws; this is
        // the last net for anything that escaped before it took its turn.
        return ConvertOutputError;
    }
}

TBNI_EXPORT int CancelConversionAsync(void) {
    try {
        return tabulon::interop::CancelConversionAsync();
    } catch (...) {
        return 0;
    }
}

TBNI_EXPORT int GetTBNIVersion(void) {
    return tabulon::interop::GetTBNIVersion();
}

}  // extern "C"
