// The library's face: the version, and nothing visible but the three exports.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "TabulonInterop.h"

namespace {

TEST(Exports, VersionIs1) {
    EXPECT_EQ(GetTBNIVersion(), 1);
}

TEST(Exports, OnlyTheThreeFunctionsAreVisible) {
    const std::string library = std::string(TABULON_BINARY_DIR) + "/libTabulonInterop.so";
    if (std::system("command -v nm >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "nm is not installed";
    }
    FILE* pipe = popen(("nm -D --defined-only '" + library + "' 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string listing;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        listing.append(buffer, got);
    }
    ASSERT_EQ(pclose(pipe), 0) << listing;
    // Lines read "address type name"; every defined symbol counts, whatever its type.
    std::set<std::string> symbols;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string address, type, name;
        if (fields >> address >> type >> name) {
            symbols.insert(name);
        }
    }
    EXPECT_EQ(symbols,
              (std::set<std::string>{"CancelConversionAsync", "ConvertReport", "GetTBNIVersion"}))
        << listing;
}

}  // namespace
