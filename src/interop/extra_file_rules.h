// What an extra file must be to travel with the pages, and the name it takes
// beside them; shared by the move into the page directory (directory mode)
// and the archive that stores extra files from where they are (zip mode).
#pragma once

#include "text/zt_string.h"

// The part of the path after its last backslash or slash; the whole path
// when it has neither.
CZtString ExtraFileBaseName(const CZtString& path);

// The same path, byte for byte (a path given twice).
bool IsSameExtraPath(const CZtString& a, const CZtString& b);

// True when the file at `path` exists and is a regular file, or a symbolic
// link to one (whose bytes then travel). A FIFO, a socket or a device would
// be moved by a rename on one file system, but could not be copied across to
// another or packed without waiting on it; a directory is no file to move.
// On false `reason` says why.
bool CheckExtraFile(const CZtString& path, CZtString& reason);

// The reason a replace gives when the file it would replace is read-only.
CZtString ReadOnlyTargetReason();
