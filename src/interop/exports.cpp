// The exported C interface: each function forwards to the library side
// (report_converter.h), and nothing thrown crosses into the host.
#include "TabulonInterop.h"
#include "interop/failure_text.h"
#include "interop/report_converter.h"

extern "C" {

// TBNI_CHAR is char16_t, or the 16-bit wchar_t of Windows: the same units.
static_assert(sizeof(TBNI_CHAR) == sizeof(char16_t));

TBNI_EXPORT int TBNI_CALL ConvertReport(const TBNI_CHAR* inputPath, const TBNI_CHAR* reportName,
                                        const TBNI_CHAR* outputPath, int32_t maxPageBytes,
                                        int32_t maxRowsPerPage, bool zipOutput,
                                        const TBNI_CHAR* const* extraFiles, uint32_t extraFileCount,
                                        ConversionProgressCallback progress) {
    try {
        return tabulon::interop::ConvertReport(
            reinterpret_cast<const char16_t*>(inputPath),
            reinterpret_cast<const char16_t*>(reportName),
            reinterpret_cast<const char16_t*>(outputPath), maxPageBytes, maxRowsPerPage, zipOutput,
            reinterpret_cast<const char16_t* const*>(extraFiles), extraFileCount, progress);
    } catch (...) {
        // The library side already stops what a conversion throws; this is
        // the last net for anything that escaped before it took its turn.
        return ConvertOutputError;
    }
}

TBNI_EXPORT int TBNI_CALL CancelConversionAsync(void) {
    try {
        return tabulon::interop::CancelConversionAsync();
    } catch (...) {
        return 0;
    }
}

TBNI_EXPORT int TBNI_CALL GetTBNIVersion(void) {
    return tabulon::interop::GetTBNIVersion();
}

TBNI_EXPORT const TBNI_CHAR* TBNI_CALL GetLastConversionError(void) {
    return reinterpret_cast<const TBNI_CHAR*>(tabulon::interop::GetLastConversionError());
}

}  // extern "C"
