// printf-style formatting into a CZtString, done in one pass of the C
// runtime's formatter into storage reserved beforehand from an upper-bound
// estimate of the result's length.
//
// The format passes the string's text acceptance rule (UTF-8 as is, otherwise
// decoded as Windows-1252 or ISO-8859-1); the arguments are never touched, so
// a "%s" argument is copied byte for byte. Never pass text from outside the
// system as the format.
//
// The estimate follows the conversions d i o u x X c s p n e E f F g G a A and
// %%, with flags, width, precision (either may be "*") and at most one length
// modifier among l, I and z. A format with any other length modifier (h, hh,
// ll, j, t, L, q, I64, I32) or a wide "%ls"/"%lc" is measured exactly by a
// first formatting pass instead.
#pragma once

#include <cstdarg>

#include "text/zt_string.h"

#if defined(__GNUC__)
#define TABULON_PRINTF_LIKE(format_index, first_arg) \
    __attribute__((format(printf, format_index, first_arg)))
#else
#define TABULON_PRINTF_LIKE(format_index, first_arg)
#endif

// Replaces out's text with the formatted arguments. A null or empty format
// empties out and answers 0. Otherwise answers the formatter's count of bytes
// written, or -1 when the formatter fails or the text did not fit (the stored
// text is then cut within out's storage). out's length is the length of the
// stored text up to its first NUL. Memory exhaustion throws std::bad_alloc.
// REQUIRES: no argument points into out's storage (the formatter writes there);
// the format may.
int Format(CZtString& out, const char* format, ...) TABULON_PRINTF_LIKE(2, 3);

// An upper bound of the length of the formatted text, without its terminator;
// 0 for a null format, at most INT_MAX. The walk works on its own copy of
// args: the caller's list is left where it was.
int EstimateFormatLength(const char* format, va_list args);
