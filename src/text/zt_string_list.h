// A list of strings that owns them: a CVnGrowList of pointers to heap copies
// of CZtString, kept in the order they were added and deleted with the list.
//
// Positions, growth (ten elements at a time) and every inherited operation are
// those of CVnGrowList. Read a string with the inherited GetItem:
//     const CZtString* s = nullptr;
//     list.GetItem(position, &s);   // position 1..m_count
// The string stays owned by the list; do not delete it. Remove, RemoveAll and
// the other inherited edits move pointers only: a pointer taken out by them is
// no longer owned and its string is not deleted. Assign (copying another
// list's pointers) would make two owners and must not be used.
//
// Elements are sizeof(CZtString*) bytes (8 on 64-bit builds); the list is
// never searched or sorted, so the default comparator on pointer values is
// enough. Memory exhaustion throws std::bad_alloc. Not thread-safe.
#pragma once

#include "containers/l_array.h"
#include "text/zt_string.h"

class CZtStringList : public CVnGrowList {
  public:
    CZtStringList();
    // Deletes every string still in the list, then empties it.
    ~CZtStringList() override;

    // Appends a heap copy of text after the last element; true when it got a
    // position. A failed Add (std::bad_alloc) leaves the list unchanged.
    bool Add(const CZtString& text);
};
