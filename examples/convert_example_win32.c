/* A 32-bit (or 64-bit) Windows host in C that finds the library at run time:
 * LoadLibraryW + GetProcAddress, a progress callback, and a cancel from a
 * second thread.
 *
 *   convert_example_win32 DLL REPORT OUTPUT_DIR [CANCEL_AFTER_PAGES]
 *
 * Without CANCEL_AFTER_PAGES the whole report is converted. With it, the
 * progress callback wakes a second thread after that many pages, which calls
 * CancelConversionAsync; the conversion then delivers the pages written so
 * far and still returns 0. Prints the pages seen and the result.
 *
 * The exports use the C calling convention (cdecl), as does the callback:
 * the function pointer types below say so explicitly.
 */
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

typedef void(__cdecl* ProgressFn)(float fraction);
typedef int(__cdecl* ConvertReportFn)(const wchar_t* inputPath, const wchar_t* reportName,
                                      const wchar_t* outputPath, int32_t maxPageBytes,
                                      int32_t maxRowsPerPage, unsigned char zipOutput,
                                      const wchar_t* const* extraFiles, uint32_t extraFileCount,
                                      ProgressFn progress);
typedef int(__cdecl* CancelFn)(void);
typedef int(__cdecl* VersionFn)(void);

static CancelFn g_cancel;
static HANDLE g_wake;          /* set by the callback when it is time to cancel */
static volatile LONG g_pages;  /* pages reported so far */
static LONG g_cancelAfter;     /* 0: never */
static DWORD g_converter;      /* the converting thread's id */
static volatile LONG g_wrongThread;

static void __cdecl on_progress(float fraction) {
    LONG pages = InterlockedIncrement(&g_pages);
    if (GetCurrentThreadId() != g_converter) {
        InterlockedExchange(&g_wrongThread, 1);
    }
    if (pages <= 3 || pages % 50 == 0) {
        printf("progress: page %ld, %.1f%%\n", (long)pages, fraction * 100.0f);
    }
    if (g_cancelAfter > 0 && pages == g_cancelAfter) {
        SetEvent(g_wake);
        /* Give the canceller a moment, so the cancel lands during the run. */
        Sleep(50);
    }
}

static DWORD WINAPI canceller(LPVOID unused) {
    (void)unused;
    WaitForSingleObject(g_wake, INFINITE);
    printf("cancelling from thread %lu: %d\n", (unsigned long)GetCurrentThreadId(), g_cancel());
    return 0;
}

int wmain(int argc, wchar_t** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: convert_example_win32 DLL REPORT OUTPUT_DIR [CANCEL_AFTER_PAGES]\n");
        return 64;
    }
    HMODULE dll = LoadLibraryW(argv[1]);
    if (dll == NULL) {
        fprintf(stderr, "LoadLibraryW failed: %lu\n", (unsigned long)GetLastError());
        return 3;
    }
    ConvertReportFn convert = (ConvertReportFn)(void (*)(void))GetProcAddress(dll, "ConvertReport");
    g_cancel = (CancelFn)(void (*)(void))GetProcAddress(dll, "CancelConversionAsync");
    VersionFn version = (VersionFn)(void (*)(void))GetProcAddress(dll, "GetTBNIVersion");
    if (convert == NULL || g_cancel == NULL || version == NULL) {
        fprintf(stderr, "GetProcAddress failed\n");
        return 3;
    }
    printf("interface version %d\n", version());
    g_cancelAfter = argc > 4 ? (LONG)_wtol(argv[4]) : 0;
    g_converter = GetCurrentThreadId();
    g_wake = CreateEventW(NULL, TRUE, FALSE, NULL);
    HANDLE thread = CreateThread(NULL, 0, canceller, NULL, 0, NULL);
    if (g_wake == NULL || thread == NULL) {
        fprintf(stderr, "cannot start the cancel thread\n");
        return 3;
    }
    int rc = convert(argv[2], L"Example", argv[3], 4096, 1, 0, NULL, 0, on_progress);
    SetEvent(g_wake); /* release the canceller if it never woke */
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CloseHandle(g_wake);
    printf("result %d after %ld pages%s\n", rc, (long)g_pages,
           g_wrongThread ? " (callback on another thread!)" : "");
    FreeLibrary(dll);
    return rc == 0 && !g_wrongThread ? 0 : 1;
}
