/* A small host: converts a report with a progress callback and, when asked,
 * cancels from a second thread.
 *
 *   convert_example REPORT OUTPUT_DIR [CANCEL_AFTER_MS]
 *
 * With CANCEL_AFTER_MS, a second thread calls CancelConversionAsync after
 * that many milliseconds; the conversion then delivers the pages written so
 * far and still returns 0.
 */
#define _POSIX_C_SOURCE 200809L
#include <TabulonInterop.h>

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* UTF-8 to UTF-16 for the paths of the command line (ill-formed bytes give
 * U+FFFD). The caller frees the result. */
static char16_t* to_utf16(const char* s) {
    size_t n = strlen(s);
    char16_t* out = malloc((n + 1) * sizeof *out);
    size_t o = 0;
    if (!out) {
        return NULL;
    }
    for (size_t i = 0; i < n;) {
        unsigned char c = (unsigned char)s[i];
        unsigned long cp;
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        int ok = len > 0 && i + len <= n;
        cp = len == 1 ? c : len == 2 ? (c & 0x1Fu) : len == 3 ? (c & 0x0Fu) : (c & 0x07u);
        for (size_t k = 1; ok && k < len; ++k) {
            ok = ((unsigned char)s[i + k] & 0xC0) == 0x80;
            cp = (cp << 6) | ((unsigned char)s[i + k] & 0x3Fu);
        }
        if (!ok || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out[o++] = 0xFFFD;
            ++i;
            continue;
        }
        i += len;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out[o++] = (char16_t)(0xD800 + (cp >> 10));
            out[o++] = (char16_t)(0xDC00 + (cp & 0x3FF));
        } else {
            out[o++] = (char16_t)cp;
        }
    }
    out[o] = 0;
    return out;
}

static unsigned g_pages;

static void on_progress(float fraction) {
    ++g_pages;
    printf("page %u: %.1f%% of the report\n", g_pages, fraction * 100.0);
}

static void* cancel_later(void* arg) {
    long ms = *(const long*)arg;
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&ts, NULL);
    CancelConversionAsync();
    return NULL;
}

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        fprintf(stderr, "usage: %s REPORT OUTPUT_DIR [CANCEL_AFTER_MS]\n", argv[0]);
        return 64;
    }
    char16_t* report = to_utf16(argv[1]);
    char16_t* output = to_utf16(argv[2]);
    char16_t* name = to_utf16("Example");
    if (!report || !output || !name) {
        return 2;
    }
    pthread_t canceller;
    long cancel_ms = argc == 4 ? atol(argv[3]) : -1;
    int cancelling =
        cancel_ms >= 0 && pthread_create(&canceller, NULL, cancel_later, &cancel_ms) == 0;

    int result = ConvertReport(report, name, output, 64 * 1024, 100, false, NULL, 0, on_progress);

    if (cancelling) {
        pthread_join(canceller, NULL);
    }
    printf("interface version %d, result %d, %u pages\n", GetTBNIVersion(), result, g_pages);
    free(report);
    free(output);
    free(name);
    return result;
}
