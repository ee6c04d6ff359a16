#include "text/format.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>

#include "containers/heap.h"
#include "text/string_bytes.h"
#include "text/zt_grow_string.h"
#include "support/portable.h"

namespace {

using text_test::Bytes;

const int kSomewhere = 0;

// Estimates twice from the same list: the estimator must not consume it.
int Estimate(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int first = EstimateFormatLength(format, args);
    const int second = EstimateFormatLength(format, args);
    va_end(args);
    EXPECT_EQ(first, second) << format;
    return first;
}

// The formatter itself is the reference: Format must give its bytes and
// count, and the estimate must never fall below its length.
template <typename... T>
void ExpectLikeSnprintf(const char* format, T... args) {
    const int expected = std::snprintf(nullptr, 0, format, args...);
    ASSERT_GE(expected, 0) << format;
    std::string want(static_cast<size_t>(expected) + 1, '\0');
    std::snprintf(want.data(), want.size(), format, args...);
    want.resize(static_cast<size_t>(expected));

    EXPECT_GE(Estimate(format, args...), expected) << format;
    CZtString out;  // no storage: the estimate alone decides the room
    EXPECT_EQ(Format(out, format, args...), expected) << format;
    EXPECT_EQ(Bytes(out), want) << format;
}

TEST(FormatTest, WritesTheTextAndAnswersTheCount) {
    CZtString out;
    EXPECT_EQ(Format(out, "%s %s", "ab", "cd"), 5);
    EXPECT_EQ(Bytes(out), "ab cd");

    // The index writer's row-range link.
    const char* link = "<a href=\"%s\">Rows %u-%u</a>";
    EXPECT_EQ(Estimate(link, "p.html", 1u, 250u), 31);
    CZtString html;
    EXPECT_EQ(Format(html, link, "p.html", 1u, 250u), 31);
    EXPECT_EQ(Bytes(html), "<a href=\"p.html\">Rows 1-250</a>");
    EXPECT_EQ(html.GetSize(), 32u);  // reserved from the estimate, nothing more
}

TEST(FormatTest, NullOrEmptyFormatEmptiesTheString) {
    for (const char* format : {static_cast<const char*>(nullptr), ""}) {
        CZtString out("something");
        out.GetWide();
        EXPECT_EQ(Format(out, format), 0);
        EXPECT_EQ(out.GetLength(), 0u);
        EXPECT_STREQ(out.GetText(), "");
        EXPECT_EQ(out.GetWide()[0], 0);
    }
}

TEST(FormatTest, FormatIsAcceptedAsTextButArgumentsAreCopiedAsBytes) {
    CZtString out;
    // 0x96 is not UTF-8 and only Windows-1252 assigns it: the en dash.
    EXPECT_EQ(Format(out, "1\x96%d", 9), 5);
    EXPECT_EQ(Bytes(out),
              "1\xE2\x80\x93"
              "9");
    // No Windows-1252 byte: ISO-8859-1.
    EXPECT_EQ(Format(out, "\xE9%s", "x"), 3);
    EXPECT_EQ(Bytes(out), "\xC3\xA9x");
    // The argument is not decoded, even when it is not UTF-8.
    EXPECT_EQ(Format(out, "[%s]", "\x96\xE9"), 4);
    EXPECT_EQ(Bytes(out), "[\x96\xE9]");
}

TEST(FormatTest, ReplacesTheTextAndTheWideForm) {
    CZtString out("old");
    ASSERT_EQ(out.GetWide()[0], u'o');
    EXPECT_EQ(Format(out, "%d", 42), 2);
    const char16_t* wide = out.GetWide();
    EXPECT_EQ(wide[0], u'4');
    EXPECT_EQ(wide[1], u'2');
    EXPECT_EQ(wide[2], 0);

    // Room comes through Reserve, so a grow string adds its increment.
    CZtGrowString grow(512);
    EXPECT_EQ(Format(grow, "%d", 7), 1);
    EXPECT_EQ(grow.GetSize(), 1u + 1 + 512);

    // A format held by out itself survives out's storage being reserved anew.
    CZtString self("<%d>");
    self.GetWide();
    EXPECT_EQ(Format(self, self.GetText(), 123456), 8);
    EXPECT_EQ(Bytes(self), "<123456>");

    // A null "%s" argument is given the six bytes of its placeholder.
    CZtString null;
    const char* volatile none = nullptr;  // opaque, so the compiler does not flag the null
    Format(null, "%s", none);
    EXPECT_EQ(null.GetSize(), 7u);
}

TEST(FormatTest, EstimateFollowsTheConversionRules) {
    struct Case {
        int expected;
        int actual;
        const char* what;
    };
    int count = 0;
    const Case cases[] = {
        {5, Estimate("%5d", 7), "width raises the count"},
        {5, Estimate("%-*d", -5, 7), "a negative * width counts by its size"},
        {3, Estimate("%.3s", "abcdef"), "precision shortens a string"},
        {6, Estimate("%.0s", "abcdef"), "precision 0 leaves the string's length"},
        {2, Estimate("%.2s", static_cast<const char*>(nullptr)), "precision cuts (null)"},
        {4, Estimate("%#x", 255), "# adds two"},
        {3, Estimate("%#x", 0), "# adds two even where the formatter does not"},
        {2, Estimate("%+d", 0), "+ adds one"},
        {2, Estimate("% d", 5), "space adds one"},
        {2, Estimate("%+d", -1), "the minus sign is already counted"},
        {5, Estimate("%.4d", -7), "precision and the minus sign"},
        {1, Estimate("%%", 0), "percent sign"},
        {1, Estimate("%c", 'x'), "character"},
        {11, Estimate("%d", INT32_MIN), "int minimum"},
        {10, Estimate("%u", 4294967295u), "unsigned maximum"},
        {8, Estimate("%X", 0xDEADBEEFu), "hexadecimal"},
        {8, Estimate("%f", 1.5), "double"},
        {5, Estimate("%+.2f", 1.5), "double with precision and +"},
        {5, Estimate("%.*f", 3, 2.0), "double with * precision"},
        {2, Estimate("%#.0f", 3.0), "# keeps the point"},
        {5, Estimate("%n%d", &count, 12345), "%n counts nothing but takes its pointer"},
        {2, Estimate("ab%", 1), "a conversion cut off by the end ends the walk"},
        {0, Estimate("%5", 1), "cut off after the width"},
        {0, Estimate(static_cast<const char*>(nullptr), 1), "null format"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.actual, c.expected) << c.what;
    }
}

TEST(FormatTest, MatchesTheFormatterAcrossConversions) {
    ExpectLikeSnprintf("%s|%5s|%-5s|%.2s", "abc", "de", "f", "ghij");
    ExpectLikeSnprintf("%d %i %+d % d %05d %-5d|%.3d", -12, 34, 5, 6, -7, 8, 9);
    ExpectLikeSnprintf("%o %#o %u %x %#X %8.4x", 8u, 8u, 0u, 255u, 255u, 17u);
    ExpectLikeSnprintf("%*d|%-*d|%.*d|%*.*s", 6, 1, 4, 2, 3, 3, 8, 2, "xyz");
    ExpectLikeSnprintf("%e %E %f %g %G %a %A", 1e-300, 12345.678, 1e300, 1e-5, 2e20, 1.0, -0.5);
    ExpectLikeSnprintf("%+e %#g % f %10.3f %-12.1e|", 3.0, 4.0, 5.0, -6.25, 7.0);
    ExpectLikeSnprintf("%f %f %+f", 1.0 / 0.0, -(0.0 / 0.0), 0.0 * -1.0);
    ExpectLikeSnprintf("%c%c%c", 'a', 'b', 'c');
    ExpectLikeSnprintf("%p %p", static_cast<void*>(nullptr), static_cast<const void*>(&kSomewhere));
    // The one-character modifiers read arguments of their own width.
#if LONG_MAX > 0x7FFFFFFFL
    ExpectLikeSnprintf("%ld %lu %lx", -9000000000L, 18000000000UL, 0xFFFFFFFFFUL);
#else  // Windows: long is 32 bits
    ExpectLikeSnprintf("%ld %lu %lx", -900000000L, 4000000000UL, 0xFFFFFFFUL);
#endif
#if SIZE_MAX > 0xFFFFFFFFu
    ExpectLikeSnprintf("%zu %zd %zx", static_cast<size_t>(1) << 40, static_cast<ptrdiff_t>(-5),
                       static_cast<size_t>(4096));
#else  // 32-bit targets
    ExpectLikeSnprintf("%zu %zd %zx", static_cast<size_t>(1) << 30, static_cast<ptrdiff_t>(-5),
                       static_cast<size_t>(4096));
#endif
#if defined(_WIN32)
    // Windows: the runtime reads %I as the size_t/ptrdiff_t width (64 bits on x64).
    ExpectLikeSnprintf("%Id|%Iu", static_cast<ptrdiff_t>(-3), static_cast<size_t>(3));
#else
    ExpectLikeSnprintf("%Id|%Iu", -3, 3u);
#endif
    // Outside the walk's rules: measured by a first pass, still exact.
    ExpectLikeSnprintf("%hd %hhu %lld %llx %jd %Lf", 70000, 300, -(1LL << 50), 1ULL << 60,
                       static_cast<intmax_t>(-1), 2.5L);
    ExpectLikeSnprintf("%ls and %d", L"wide", 3);
    // Unknown conversions are copied as they stand.
    ExpectLikeSnprintf("%!|%-4!|%d", 5);
}

TEST(FormatTest, FormatterFailureAnswersMinusOneWithTheTextCut) {
    TABULON_POSIX_ONLY("glibc's vsnprintf fails (-1) on a format ending in a lone %; the mingw runtime's printf engine copies it and succeeds");
    CZtString out("old text");
    const char* cutOff = "abc%";  // a variable: the compiler would refuse the literal
    EXPECT_EQ(Format(out, cutOff, 1), -1);
    EXPECT_LE(out.GetLength(), 3u);
    EXPECT_EQ(out.GetText()[out.GetLength()], 0);
    EXPECT_EQ(std::string(out.GetText()), std::string("abc").substr(0, out.GetLength()));
}

TEST(FormatTest, ExhaustionThrowsAndKeepsTheStorage) {
    CZtString out("xy");
    const char* block = out.GetData();
    {
        tabulon::heap::FailingAllocations fail;
        EXPECT_THROW(Format(out, "%s and more", "a long enough argument"), std::bad_alloc);
        // The decoded copy of a non-UTF-8 format needs storage as well.
        EXPECT_THROW(Format(out, "\x96"), std::bad_alloc);
    }
    EXPECT_EQ(out.GetData(), block);
    EXPECT_EQ(out.GetSize(), 3u);
    EXPECT_EQ(Format(out, "%d", 1), 1);  // still usable
    EXPECT_EQ(Bytes(out), "1");
}

}  // namespace
