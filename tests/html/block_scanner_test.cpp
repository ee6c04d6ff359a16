// The block scanner finds the tags the tag iterator finds over the line
// table, from the top and from after any of them, through windows small and
// large, on markup built to fall on every rule: quotes of both kinds inside
// and outside tags, escaped quotes, comments across lines, tags across line
// ends, CR, CR LF and zero bytes on the 255-byte chunk edges, names in any
// case and beyond ASCII.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "html/byte_planes.h"
#include "scan_comparison.h"
#include "source_fixture.h"

namespace tabulon_test {
namespace {

using tabulon::html::ScanPlace;

std::string Piece(std::mt19937& random) {
    static const char* const kPieces[] = {
        "<tr>",
        "</tr>",
        "<TR>",
        "<Tr class=x>",
        "<tr/>",
        "<tr\n>",
        "<td>",
        "</td>",
        "<TD>",
        "<td rowspan=\"2\">",
        "<td rowspan='3' class=\"columnHeading\">",
        "<td rowspan=4/>",
        "<td\nrowspan=2>",
        "<td rowspan=\"5\"\n",
        "<td title=\"it's\" rowspan=1>",
        "<td a='x\"y' rowspan=\"6\">",
        "<td t=\"a>b\" rowspan=7>",
        "<td t=\"a\\\"b\" rowspan=8>",
        "<table id=\"maintable\">",
        "<table>",
        "</table>",
        "<TABLE ID=maintable>",
        "<table id=>",
        "<tbody>",
        "</tbody>",
        "</TBODY >",
        "<tbody/>",
        "<!-- c -->",
        "<!--",
        "-->",
        "<!-->",
        "<!--->",
        "<!DOCTYPE html>",
        "\"",
        "'",
        "\\",
        "\\\"",
        "\n",
        "\r\n",
        "\r",
        "NUL",
        "<",
        ">",
        "/",
        " ",
        "\t",
        "text",
        "<a href=\"x>y\">",
        "<a title='it\"s'>",
        "\xC3\xA9",
        "<t\xC3\xA9>",
        "<\xC3\xA9>",
        "<?xml?>",
        "</>",
        "<\n",
        "<tr \"q\">",
        "<tr\"q\">",
        "< tr>",
        "<tbo\"dy>",
        "<td\xE9>",
        "<p>",
        "</p>",
        "x<y",
        "<!",
        "<!-",
    };
    std::uniform_int_distribution<size_t> pick(0, sizeof kPieces / sizeof kPieces[0] - 1);
    const size_t i = pick(random);
    // A zero byte cannot stand in a C string of the table.
    if (std::string(kPieces[i]) == "NUL") {
        return std::string(1, '\0');
    }
    return kPieces[i];
}

// Markup with now and then a long run of one byte, so that lines go over
// chunk edges and tags over the scanner's words and windows.
std::string RandomMarkup(std::mt19937& random, size_t pieces) {
    std::uniform_int_distribution<int> percent(0, 99);
    std::string text;
    for (size_t i = 0; i < pieces; ++i) {
        const int roll = percent(random);
        if (roll < 3) {
            text += std::string(std::uniform_int_distribution<size_t>(1, 700)(random), 'x');
        } else if (roll < 5) {
            text += std::string(std::uniform_int_distribution<size_t>(1, 300)(random), ' ');
        } else {
            text += Piece(random);
        }
    }
    return text;
}

// A report-like run of rows on lines, as real ones have them: the cheap
// reading's ground.
std::string RowLines(std::mt19937& random, size_t rows) {
    std::string text;
    for (size_t r = 0; r < rows; ++r) {
        text += "<tr><td rowspan=\"" + std::to_string(1 + random() % 3) +
                "\" onclick=\"f(this)\">Branch " + std::to_string(r) +
                "</td><td class=\"num\">1.5</td><td>&nbsp;</td></tr>";
        text += random() % 5 == 0 ? "\r\n" : "\n";
    }
    return text;
}

void ExpectSameTags(const std::string& bytes, const std::string& label) {
    SCOPED_TRACE(label);
    SourceFixture fixture(bytes);
    const std::vector<std::string> expected = ReferenceScanTags(fixture.path, 0);
    for (uint32_t window : {4096u, 70000u, 1u << 20}) {
        SCOPED_TRACE("window " + std::to_string(window));
        std::vector<ScanPlace> places;
        const std::vector<std::string> found =
            BlockScanTags(fixture.path, ScanPlace{}, window, &places);
        ASSERT_EQ(found, expected);
        // Read in stretches at once, with and without workers, skimming or
        // not: the same tags (the table bodies' only, skimming).
        if (window == 4096u) {
            for (const uint32_t stretch : {64u, 700u, 5000u}) {
                for (const unsigned workers : {0u, 3u}) {
                    SCOPED_TRACE("stretches of " + std::to_string(stretch) + ", " +
                                 std::to_string(workers) + " workers");
                    ASSERT_EQ(SegmentedScanTags(fixture.path, ScanPlace{}, false, workers, stretch),
                              expected);
                    ASSERT_EQ(TableBodyTags(SegmentedScanTags(fixture.path, ScanPlace{}, true,
                                                              workers, stretch)),
                              TableBodyTags(expected));
                }
            }
        }
        // From after a tag on, both go on alike (a few of them: each is a scan).
        for (size_t i = 0; i < places.size(); i += 1 + places.size() / 5) {
            const auto offset = static_cast<unsigned>(places[i].pos - 1);
            ASSERT_EQ(BlockScanTags(fixture.path, places[i], window),
                      ReferenceScanTags(fixture.path, offset))
                << "after tag " << i << ": " << found[i];
        }
    }
}

TEST(BlockScanner, FindsTheIteratorsTagsOnHandMadeCases) {
    const std::string a254(254, 'a');
    const std::string a255(255, 'a');
    std::vector<std::string> cases = {
        "",
        "<tr>",  // a tag at the first byte is not seen from SetPosition(0)
        " <tr>",
        "\n<tr>",
        "<!-- <tr> -->",  // the opener at byte 0 is not seen either: the tr counts
        " <!-- <tr> --> <td>",
        " <tr><td rowspan=2>x</td><td rowspan=3></tr>",
        " <tr></tr><tr><td rowspan=2>",  // the first td after the first tr is in the second
        " <td title=\"<tr>\"><tr>",
        " <td title='<tr>\"'><tr>",
        " <td title=\"x\\\"<tr>\"><tr>",
        " <tr\n><td>",
        " <tr class=\"x\ny\"><td>",
        " <!--\n<tr>\n--><tr>",
        " <!-->\n<tr>-->",
        " <table id=\"maintable\"><table id='maintable' id=x></table>",
        " </td rowspan=2>",  // a closing tag's attributes are read one byte early
        " <tr>\r<td rowspan=\"2\">\r\n<td>",
        " " + a254 + "\r<tr>\n",
        " " + a254 + "<tr\r>\n",
        " " + a255 + "\r\n<tr>",
        " ab" + std::string(1, '\0') + "<tr>" + a255 + "<tr>\n<td>",
        std::string(1, '\0') + a255 + "<tr>\n",
        " <tr>" + std::string(1, '\0'),
        " <TR><Td RowSpan=4><tBoDy></TBody>",
        " <tr\xC3\xA9><t\xC4\xB1r><tr" + std::string(1, '\0') + "x>",
        " <tbody><tr><td rowspan=1>a</td></tr></tbody></table>\n",
        " <td rowspan=" + std::string(3000, '9') + ">",
        " <td title=\"" + std::string(40000, 'q') + "\" rowspan=2><tr>",
        " <td title=\"" + std::string(40000, 'q') + "\n<tr>",
        std::string(100000, 'y') + "<tr><td rowspan=3>" + std::string(100000, 'z') + "<tr>",
    };
    // One line of more tags than a stretch keeps: its scanner hands on.
    std::string manyTags = " ";
    for (int i = 0; i < 40000; ++i) {
        manyTags += i % 3 == 0 ? "<tr><td rowspan=1>" : "</td></tr>";
    }
    cases.push_back(manyTags + "\n<tbody>\n");
    for (size_t i = 0; i < cases.size(); ++i) {
        ExpectSameTags(cases[i], "case " + std::to_string(i));
    }
}

TEST(BlockScanner, FindsTheIteratorsTagsOnGeneratedMarkup) {
    std::mt19937 random(181818);
    for (int round = 0; round < 100; ++round) {
        std::string text = RandomMarkup(random, 20 + random() % 400);
        if (round % 3 == 0) {
            text = RowLines(random, 100 + random() % 300) + text + RowLines(random, 50);
        }
        ExpectSameTags(text, "round " + std::to_string(round));
    }
}

// Every plane and the skimming search of each implementation against the
// portable one, at every alignment.
TEST(BytePlanes, EveryImplementationClassifiesAsThePortableOne) {
    std::mt19937 random(99);
    static const char kBytes[] = {'<', '>',  '"', '\'', '\\',   '\n', '\r', '\0',
                                  '/', '!',  '?', 't',  'T',    'b',  'B',  'a',
                                  ' ', '\t', '-', 'z',  '\xE9', '@',  '['};
    std::string text(64 * 40 + 128, ' ');  // room for every shift and the look-ahead
    for (char& c : text) {
        c = kBytes[random() % sizeof kBytes];
    }
    const std::vector<tabulon::html::PlaneVariant> variants = tabulon::html::PlaneVariants();
    ASSERT_GE(variants.size(), 2u);
    for (size_t shift = 0; shift < 64; shift += 7) {
        std::vector<uint64_t> expected(tabulon::html::kPlaneCount * 40);
        variants[0].planes(text.data() + shift, 40, expected.data());
        for (const auto& variant : variants) {
            SCOPED_TRACE(variant.name);
            std::vector<uint64_t> planes(tabulon::html::kPlaneCount * 40);
            variant.planes(text.data() + shift, 40, planes.data());
            for (size_t i = 0; i < planes.size(); ++i) {
                ASSERT_EQ(planes[i], expected[i]) << "plane " << i / 40 << " word " << i % 40;
            }
            for (bool inComment : {false, true}) {
                for (size_t from = 0; from < 200; from += 13) {
                    EXPECT_EQ(variant.skim(text.data() + from, 1000, inComment),
                              variants[0].skim(text.data() + from, 1000, inComment));
                }
            }
        }
    }
}

}  // namespace
}  // namespace tabulon_test
