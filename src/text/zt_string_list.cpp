#include "text/zt_string_list.h"

#include <memory>

CZtStringList::CZtStringList() : CVnGrowList(sizeof(CZtString*), nullptr, true, false) {}

CZtStringList::~CZtStringList() {
    // The count is read again each step: it is the list's own, not a snapshot.
    for (uint32_t position = 1; position <= m_count; ++position) {
        CZtString* text = nullptr;
        if (GetItem(position, &text) && text != nullptr) {
            delete text;
        }
    }
    if (m_count != 0) {
        Remove(m_count, 1);
    }
}

bool CZtStringList::Add(const CZtString& text) {
    auto copy = std::make_unique<CZtString>(text);
    CZtString* pointer = copy.get();
    // Insert may throw while growing; the copy is then still ours to free.
    if (Insert(1, kLast, &pointer) == 0) {
        return false;
    }
    copy.release();
    return true;
}
