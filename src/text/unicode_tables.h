// Two-stage Unicode 3.2.0 tables over the 16-bit units, built by
// scripts/gen_unicode_tables.py into unicode_tables.cpp (generated; do not edit).
//
// Category: g_CategoryStage[high byte] is a block number 1..kCategoryBlockCount;
// g_CategoryBlocks[number - 1][low byte] is the CharCategory code.
// Case: g_CaseStage[high byte] is 0 (no unit of that high byte has a
// counterpart) or a block number 1..kCaseBlockCount; g_CaseBlocks[number - 1]
// [low byte] is the other-case counterpart, 0 for none.
#pragma once

#include <cstdint>

constexpr unsigned kCategoryBlockCount = 54;
constexpr unsigned kCaseBlockCount = 11;

extern const uint8_t g_CategoryStage[256];
extern const uint8_t g_CategoryBlocks[kCategoryBlockCount][256];
extern const uint16_t g_CaseStage[256];
extern const uint16_t g_CaseBlocks[kCaseBlockCount][256];
