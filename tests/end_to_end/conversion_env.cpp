/*
 * Runs report conversions for the end-to-end tests and supplies what their results are compared
 * with. The fixture creates the input, output and temporary directories, points TMPDIR at the last
 * and fixes the umask; a test then writes a report and passes its path to Convert. Delivered files
 * are read back into a map from relative path to bytes, while the index, page names and links are
 * built here independently as expected values. The temporary directory is listed afterwards to
 * show that nothing was left behind.
 */
#include "conversion_env.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "support/long_path.h"
#include "support/portable.h"

namespace e2e {

using tabulon_test::ToU16;

int Convert(const ConvertArgs& args) {
    // An absent string stays absent and reaches ConvertReport as a null pointer, which keeps it
    // distinct from an empty string.
    auto wide = [](const std::optional<std::string>& s) {
        return s ? std::optional<std::u16string>(ToU16(*s)) : std::nullopt;
    };
    const auto input = wide(args.input);
    const auto name = wide(args.name);
    const auto output = wide(args.output);
    std::vector<std::optional<std::u16string>> extras;
    std::vector<const char16_t*> extraPointers;
    for (const auto& e : args.extras) {
        extras.push_back(wide(e));
    }
    // Pointers are taken in a second loop, once extras is complete. A push_back may move the
    // strings, and short ones hold their characters inside the object, so pointers taken earlier
    // could dangle.
    for (const auto& e : extras) {
        extraPointers.push_back(e ? e->c_str() : nullptr);
    }
    // TBNI_CHAR: char16_t, or wchar_t on Windows (the same 16-bit units).
    const auto text = [](const std::optional<std::u16string>& s) {
        return s ? reinterpret_cast<const TBNI_CHAR*>(s->c_str()) : nullptr;
    };
    return ConvertReport(
        text(input), text(name), text(output), args.maxPageBytes, args.maxRowsPerPage, args.zip,
        extraPointers.empty() ? nullptr
                              : reinterpret_cast<const TBNI_CHAR* const*>(extraPointers.data()),
        static_cast<uint32_t>(extraPointers.size()), args.progress);
}

namespace {

// Walks the tree below `dir` (by its path `relative` to the root) into `tree`.
void ReadTreeBelow(const fs::path& dir, const std::string& relative,
                   std::map<std::string, std::string>* tree) {
    for (const tabulon_test::ListedEntry& entry : tabulon_test::ListEntries(dir)) {
        const std::string rel = relative + entry.name;
        const fs::path path = dir / tabulon_test::U8Path(entry.name);
        // A directory is recorded with a trailing slash and no content, so an empty directory
        // still shows in a comparison and "a/" differs from an empty file "a".
        if (entry.isDirectory) {
            (*tree)[rel + "/"] = "";
            ReadTreeBelow(path, rel + "/", tree);
        } else {
            (*tree)[rel] = tabulon_test::ReadFile(tabulon_test::Literal(path));
        }
    }
}

}  // namespace

// Keys are relative to the root, which has no entry itself; an empty root gives an empty map.
std::map<std::string, std::string> ReadTree(const fs::path& root) {
    std::map<std::string, std::string> tree;
    ReadTreeBelow(root, "", &tree);
    return tree;
}

std::vector<std::string> EntryNames(const fs::path& dir) {
    std::vector<std::string> names;
    for (const tabulon_test::ListedEntry& entry : tabulon_test::ListEntries(dir)) {
        names.push_back(entry.name);
    }
    // Directory listings come in no fixed order, so names are sorted to compare equal with a
    // literal list.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> StagingNames(const fs::path& dir) {
    std::vector<std::string> names = EntryNames(dir);
    // Wine's temporary names end in ".tmp".
    std::erase_if(names, [](const std::string& name) {
        return name.ends_with(".TMP.lock") || name.ends_with(".tmp.lock");
    });
    return names;
}

// The text is compared byte for byte, so every line break counts. The report name goes in as it
// is, without HTML escaping.
std::string ExpectedIndex(const std::string& reportName, const std::vector<IndexLink>& links) {
    std::string s =
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
        "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">\n"
        "<html>\n"
        "<meta http-equiv=\"Content-type\" content=\"text/html;charset=UTF-8\" />\n"
        "<head>\n"
        "<title>\n" +
        reportName +
        "</title>\n"
        "</head>\n"
        "<body>\n"
        "<h1>\n" +
        reportName + " Conversion Index</h1>\n";
    for (const auto& link : links) {
        s += "<a href=\"" + link.target + "\">Rows " + std::to_string(link.firstRow) + "-" +
             std::to_string(link.lastRow) + "</a>\n<br/>\n";
    }
    return s + "</body>\n</html>\n";
}

std::string PageName(const std::string& reportName, unsigned first, unsigned last) {
    std::string name =
        reportName + "(" + std::to_string(first) + "-" + std::to_string(last) + ").html";
    // The tests' names start with spaces at most; the end is never blank here.
    name.erase(0, name.find_first_not_of(' '));
    for (char& c : name) {
        if (std::string_view(":;*?+|<>/\\\"").find(c) != std::string_view::npos) {
            c = '_';
        }
    }
    return name;
}

std::vector<IndexLink> PageLinks(const std::string& reportName, const std::string& sanitisedName,
                                 const std::vector<std::pair<unsigned, unsigned>>& ranges) {
    std::vector<IndexLink> links;
    for (const auto& [first, last] : ranges) {
        // A browser reads '#' as the start of a fragment and '%' as the start
        // of an escape, so both are escaped in the link (and nothing else).
        std::string target;
        // Escaping character by character keeps the '%' of an added escape from being escaped
        // again. For the name "5%#" the page part becomes "5%25%23(1-5).html". The folder name is
        // used as given, so the caller must already have sanitised it.
        for (char c : sanitisedName + "\\" + PageName(reportName, first, last)) {
            if (c == '%') {
                target += "%25";
            } else if (c == '#') {
                target += "%23";
            } else {
                target += c;
            }
        }
        links.push_back({target, first, last});
    }
    return links;
}

unsigned ModeOf(const fs::path& path) {
    return tabulon_test::ModeBits(path, 0xFFFFFFFFu);
}

void ConversionTest::SetUp() {
    ASSERT_FALSE(Root().empty());
    fs::create_directories(In());
    fs::create_directories(Out());
    fs::create_directories(Tmp());
    m_tmpdir.emplace("TMPDIR", Tmp());
    // A known umask, so that "the normal mode" has one expected value.
    m_umask.emplace(022);
}

void ConversionTest::TearDown() {
    // Undone in the reverse order of SetUp. If SetUp stopped at its first check, both are still
    // empty and the resets do nothing.
    m_umask.reset();
    m_tmpdir.reset();
}

std::string ConversionTest::WriteReport(const std::string& fileName,
                                        const std::string& bytes) const {
    const fs::path path = In() / fileName;
    tabulon_test::WriteFile(path, bytes);
    return path.string();
}

void ConversionTest::ExpectNoStaging() const {
    // Uses EntryNames rather than StagingNames, so a leftover lock file fails the test too.
    EXPECT_EQ(EntryNames(Tmp()), std::vector<std::string>{})
        << "the temporary directory must be empty after the call";
}

}  // namespace e2e
