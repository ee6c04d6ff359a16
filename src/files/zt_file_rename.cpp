// CZtFile::Rename: moving a file into place, optionally replacing one.
#include "files/file_replace.h"
#include "files/zt_file.h"
#include "platform/path_ops.h"

using tabulon::files::SecuritySnapshot;

bool CZtFile::Rename(const CZtString& target, bool overwrite) {
    m_errorText.Clear();
    if (m_name.GetLength() == 0) {
        SetError("Unable to rename file with no name.");
        return false;
    }
    const bool targetExists = platform::PathAccess(target.GetWide(), platform::kAccessExists);
    if (targetExists && !overwrite) {
        SetError("Target already exists, overwrite not specified.");
        return false;
    }
    SecuritySnapshot settings;  // released on every way out
    if (overwrite) {
        settings.Read(platform::FindSecurityService(), GetSecuritySource(target, targetExists));
    }
    if (overwrite && targetExists) {
        CZtFile old(target);
        if (!old.CheckRegularFile()) {
            SetError(
                "Failed to remove target before rename: "
                "File could not be opened or file name is reserved.");
            return false;
        }
        // The replace deletes before it moves; a source that is not there
        // cannot be moved, so the target is not given up for it.
        if (!platform::PathAccess(m_name.GetWide(), platform::kAccessExists)) {
            SetErrorFromErrno();
            return false;
        }
        if (!old.Delete()) {
            m_errorText.Assign("Failed to remove target before rename: ");
            m_errorText.Append(old.m_errorText.GetText());
            return false;
        }
    }
    // One immediate retry: a transient refusal (a scanner or indexer holding
    // the file for a moment) usually clears at once.
    if (!platform::RenamePath(m_name.GetWide(), target.GetWide()) &&
        !platform::RenamePath(m_name.GetWide(), target.GetWide())) {
        SetErrorFromErrno();
        return false;
    }
    m_name.Assign(target);
    settings.WriteTo(m_name);
    return true;
}
