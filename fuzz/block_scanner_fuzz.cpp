// The block scanner against the tag iterator over the line table: the tags a
// report is cut by (tr, table, tbody, the first td after each tr, with the
// verdicts on an attribute of each), from the top and from after a spread of
// them, through a small window and a large one, and read in short stretches
// at once (skimming: the tbody tags). Every plane implementation
// the processor runs must classify the input as the portable one does.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "html/byte_planes.h"
#include "html/scan_comparison.h"

using tabulon::html::ScanPlace;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = tabulon_fuzz::WriteInput(data, size);
    const std::vector<std::string> expected = tabulon_test::ReferenceScanTags(path, 0);
    for (const uint32_t window : {4096u, 1u << 20}) {
        std::vector<ScanPlace> places;
        FUZZ_CHECK(tabulon_test::BlockScanTags(path, ScanPlace{}, window, &places) == expected);
        for (size_t i = 0; i < places.size(); i += 1 + places.size() / 4) {
            FUZZ_CHECK(
                tabulon_test::BlockScanTags(path, places[i], window) ==
                tabulon_test::ReferenceScanTags(path, static_cast<unsigned>(places[i].pos - 1)));
        }
    }

    // Read in short stretches at once, skimming or not.
    for (const uint32_t stretch : {64u, 300u}) {
        FUZZ_CHECK(tabulon_test::SegmentedScanTags(path, ScanPlace{}, false, 2, stretch) ==
                   expected);
        FUZZ_CHECK(tabulon_test::TableBodyTags(
                       tabulon_test::SegmentedScanTags(path, ScanPlace{}, true, 0, stretch)) ==
                   tabulon_test::TableBodyTags(expected));
    }

    // The planes of the input, padded as the scanner's window pads it.
    const size_t words = size / 64 + 1;
    std::string padded(reinterpret_cast<const char*>(data), size);
    padded.resize(64 * (words + 1), '\0');
    const std::vector<tabulon::html::PlaneVariant> variants = tabulon::html::PlaneVariants();
    std::vector<uint64_t> reference(tabulon::html::kPlaneCount * words);
    variants[0].planes(padded.data(), words, reference.data());
    for (const auto& variant : variants) {
        std::vector<uint64_t> planes(reference.size());
        variant.planes(padded.data(), words, planes.data());
        FUZZ_CHECK(planes == reference);
        for (const bool inComment : {false, true}) {
            FUZZ_CHECK(variant.skim(padded.data(), size, inComment) ==
                       variants[0].skim(padded.data(), size, inComment));
        }
    }
    return 0;
}
