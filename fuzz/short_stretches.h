// Included once by a fuzz target: the segmented scans of every conversion
// read stretches so short that inputs cross many of their edges.
#pragma once

#include "html/segmented_scan.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tabulon::html::SegmentedScan::SetDefaultStretchBytes(200);
    return 0;
}
