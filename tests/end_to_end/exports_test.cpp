// The library's face: the version, and nothing visible but the three exports.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "TabulonInterop.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

// Checks the built library from outside: the version it reports and the symbols it exports. The
// export check has two bodies under one test name, chosen at compile time. On Windows it walks the
// export directory of the module loaded in this process, and elsewhere it runs nm on the shared
// object and parses the listing. Both gather the names in a set and compare it with the same four,
// so an added, missing or renamed export fails whatever the listing order.
TEST(Exports, VersionIs1) {
    // The literal catches a version raised in library and header together, which the comparison
    // with the macro alone would let through.
    EXPECT_EQ(GetTBNIVersion(), 1);
    EXPECT_EQ(GetTBNIVersion(), TBNI_INTERFACE_VERSION);
}

#if defined(_WIN32)
// Windows: the export directory of the loaded TabulonInterop.dll holds
// exactly the three names, undecorated, and no function without a name.
TEST(Exports, OnlyTheFourFunctionsAreVisible) {
    HMODULE module = GetModuleHandleW(L"TabulonInterop.dll");
    ASSERT_NE(module, nullptr);
    const auto* base = reinterpret_cast<const unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    // Offsets in the headers count from the start of the mapped image, so each one is added to
    // base before use.
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    ASSERT_NE(dir.VirtualAddress, 0u);
    const auto* exports =
        reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
    const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    std::set<std::string> symbols;
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
        symbols.insert(reinterpret_cast<const char*>(base + names[i]));
    }
    // The set holds named exports only; this count also catches a function exported by ordinal
    // alone.
    EXPECT_EQ(exports->NumberOfFunctions, 4u);
    EXPECT_EQ(symbols, (std::set<std::string>{"CancelConversionAsync", "ConvertReport",
                                              "GetLastConversionError", "GetTBNIVersion"}));
}
#else
TEST(Exports, OnlyTheFourFunctionsAreVisible) {
    const std::string library = std::string(TABULON_BINARY_DIR) + "/libTabulonInterop.so";
    if (std::system("command -v nm >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "nm is not installed";
    }
    // Error output joins the listing, so a failing nm shows its own message at the pclose check.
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
    EXPECT_EQ(symbols, (std::set<std::string>{"CancelConversionAsync", "ConvertReport",
                                              "GetLastConversionError", "GetTBNIVersion"}))
        << listing;
}
#endif

}  // namespace
