// The virtual operations of CZtFile keep a fixed slot order. The order can
// only be seen through the ABI: on x86 with the Itanium C++ ABI (GCC, Clang)
// a pointer to a virtual member holds 1 + the byte offset of its vtable
// entry, and the virtual destructor takes the first two entries (complete
// and deleting destructor), so operation slot s sits at entry s + 1.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "files/memory_file.h"
#include "files/zt_file.h"

using tabulon::files::DateTime;
using tabulon::files::MemoryFile;

namespace {

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && !defined(_WIN32)
constexpr bool kItaniumX86 = true;
#else
constexpr bool kItaniumX86 = false;
#endif

// The vtable entry a pointer to a member names, or -1 for a non-virtual one.
template <typename Member>
std::ptrdiff_t VtableEntry(Member member) {
    static_assert(sizeof(Member) == 2 * sizeof(std::ptrdiff_t));
    std::ptrdiff_t words[2];
    std::memcpy(words, &member, sizeof words);
    if ((words[0] & 1) == 0) {
        return -1;
    }
    return (words[0] - 1) / static_cast<std::ptrdiff_t>(sizeof(void*));
}

struct Slot {
    const char* name;
    std::ptrdiff_t entry;
};

#define ZT_SLOT(name, signature)                                    \
    Slot {                                                          \
#name, VtableEntry(static_cast <signature>(&CZtFile::name)) \
    }

class Extended : public CZtFile {
  public:
    virtual void Added() {}
};

TEST(ZtFileSlots, VirtualOperationsKeepTheirOrder) {
    static_assert(std::has_virtual_destructor_v<CZtFile>);  // slot 0
    if (!kItaniumX86) {
        GTEST_SKIP() << "slot order is checked through the x86 Itanium ABI only";
    }
    const std::vector<Slot> slots = {
        ZT_SLOT(SetName, void(CZtFile::*)(const CZtString&)),
        ZT_SLOT(Close, void(CZtFile::*)()),
        ZT_SLOT(Open, bool(CZtFile::*)(const CZtString&, uint32_t)),
        ZT_SLOT(Open, bool(CZtFile::*)(uint32_t)),
        ZT_SLOT(OpenReadWrite, bool(CZtFile::*)(const CZtString&)),
        ZT_SLOT(OpenReadWrite, bool(CZtFile::*)()),
        ZT_SLOT(CreateDenyWrite, bool(CZtFile::*)()),
        ZT_SLOT(Create, bool(CZtFile::*)()),
        ZT_SLOT(OpenRead, bool(CZtFile::*)()),
        ZT_SLOT(CanOpen, bool(CZtFile::*)()),
        ZT_SLOT(Delete, bool(CZtFile::*)()),
        ZT_SLOT(Rewind, bool(CZtFile::*)()),
        ZT_SLOT(Rename, bool(CZtFile::*)(const CZtString&, bool)),
        ZT_SLOT(IsEmpty, bool(CZtFile::*)()),
        ZT_SLOT(GetSize, uint32_t(CZtFile::*)()),
        ZT_SLOT(GetSize64, uint64_t(CZtFile::*)()),
        ZT_SLOT(CreateTempFile, bool(CZtFile::*)(const CZtString*)),
        ZT_SLOT(CreateTempFile, bool(CZtFile::*)(const CZtString&)),
        ZT_SLOT(IsReadOnly, bool(CZtFile::*)()),
        ZT_SLOT(SetReadOnly, bool(CZtFile::*)()),
        ZT_SLOT(SetWritable, bool(CZtFile::*)()),
        ZT_SLOT(Reserved1, bool(CZtFile::*)()),
        ZT_SLOT(Reserved2, bool(CZtFile::*)()),
        ZT_SLOT(Commit, int(CZtFile::*)()),
        ZT_SLOT(SetTime, bool(CZtFile::*)(const DateTime&)),
        ZT_SLOT(DetectByteOrderMark, int(CZtFile::*)()),
        ZT_SLOT(Seek, bool(CZtFile::*)(uint32_t)),
        ZT_SLOT(SeekFromEnd, bool(CZtFile::*)(int32_t)),
        ZT_SLOT(Seek64, bool(CZtFile::*)(uint64_t)),
        ZT_SLOT(SeekFromEnd64, bool(CZtFile::*)(int64_t)),
        ZT_SLOT(WriteFromMemory, bool(CZtFile::*)(const MemoryFile&, uint32_t*)),
        ZT_SLOT(CopyFrom, bool(CZtFile::*)(CZtFile&, uint32_t*)),
        ZT_SLOT(Read, int(CZtFile::*)(CZtBuffer&, uint32_t)),
        ZT_SLOT(Read, int(CZtFile::*)(void*, uint32_t)),
        ZT_SLOT(Write, int(CZtFile::*)(const CZtBuffer&, uint32_t)),
        ZT_SLOT(Write, int(CZtFile::*)(const void*, uint32_t)),
        ZT_SLOT(GetCrc, uint32_t(CZtFile::*)(int, CZtBuffer*, uint32_t*)),
        ZT_SLOT(GetTextCrc, uint32_t(CZtFile::*)(CZtBuffer*)),
        ZT_SLOT(WriteString, int(CZtFile::*)(const CZtString&, uint32_t)),
        ZT_SLOT(WriteString, int(CZtFile::*)(const char*, uint32_t)),
        ZT_SLOT(ReadLine, int(CZtFile::*)(CZtString&)),
        ZT_SLOT(LockRegion, int(CZtFile::*)(int32_t, int32_t)),
        ZT_SLOT(UnlockRegion, int(CZtFile::*)(int32_t, int32_t)),
        ZT_SLOT(Tell, int32_t(CZtFile::*)()),
        ZT_SLOT(Tell64, int64_t(CZtFile::*)()),
    };
    ASSERT_EQ(slots.size(), 45u);
    for (size_t i = 0; i < slots.size(); ++i) {
        const std::ptrdiff_t slot = static_cast<std::ptrdiff_t>(i) + 1;
        EXPECT_EQ(slots[i].entry, slot + 1) << "slot " << slot << ": " << slots[i].name;
    }
    // Nothing virtual follows slot 45: a derived class's first own virtual
    // comes right after it.
    EXPECT_EQ(VtableEntry(&Extended::Added), 47);
    // The device check is no virtual operation.
    EXPECT_EQ(VtableEntry(&CZtFile::CheckRegularFile), -1);
}

}  // namespace
