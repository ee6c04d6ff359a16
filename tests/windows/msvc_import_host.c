/* A host built the way MSVC builds one: compiled for the MSVC target and
 * linked against TabulonInterop.lib alone (no C runtime, no import library
 * of the GNU tools), by clang and lld-link, which follow MSVC's conventions.
 * scripts/test-windows.sh builds and runs it under Wine. Its exit code is 0
 * when every export answered as the header says, else the number of the
 * first check that failed. */
#include <TabulonInterop.h>

int __cdecl start(void) {
    if (GetTBNIVersion() != TBNI_INTERFACE_VERSION) {
        return 1;
    }
    if (GetLastConversionError()[0] != 0) {
        return 2;  /* nothing failed on this thread yet */
    }
    if (CancelConversionAsync() == 0) {
        return 3;
    }
    /* All nine arguments through the C convention: no input, result 1. */
    if (ConvertReport(0, L"r", L"out", 1024, 10, false, 0, 0, 0) != ConvertInputError) {
        return 4;
    }
    if (GetLastConversionError()[0] == 0) {
        return 5;  /* the failure is named */
    }
    return 0;
}
