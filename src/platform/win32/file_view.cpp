#include "platform/file_view.h"

// No views here: the reads through the C runtime stay. A mapping would need
// its own way of giving back touched pages (the views of Windows keep them in
// the working set) and of surviving a file cut short under it.
namespace platform {

std::unique_ptr<FileView> FileView::Map(int /*fd*/, uint64_t /*size*/) {
    return nullptr;
}

FileView::~FileView() = default;

void FileView::Release(uint64_t /*from*/, uint64_t /*to*/) const {}

bool FileView::HasFaulted() const {
    return false;
}

bool SetFileViewsEnabled(bool enabled) {
    static_cast<void>(enabled);
    return false;  // views are never made here
}

}  // namespace platform
