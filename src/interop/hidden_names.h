// Hidden names beside a delivery's final name: a result is assembled there
// and moved into place only when complete, so a failure or a kill never
// leaves a partial result under a name the caller looks at.
#pragma once

#include <string>

#include "text/zt_string.h"

// Makes a new, empty hidden directory (".Ztf<hex>.TMP") inside `directory`
// with the normal mode and puts its path in `hidden`. A temporary file of the
// same name without the dot is held while the directory is made, so two
// conversions never pick the same one. False when none can be made.
bool MakeHiddenDirectory(const CZtString& directory, CZtString& hidden);

// As MakeHiddenDirectory, for a new, empty regular file created exclusively
// (read and write permission under the umask). `wide`, when given, receives
// the path's UTF-16 form, with which the file can be removed again without
// memory to spare. `held`, when given, receives the file's descriptor, left
// open for the caller to close (-1 on failure). Running out of memory leaves
// neither file behind.
bool MakeHiddenFile(const CZtString& directory, CZtString& hidden, std::u16string* wide = nullptr,
                    int* held = nullptr);

// The directory a file path lies in, for making a hidden name beside it: up
// to its last separator, "." for a bare name (a drive prefix stays: "C:x.zip"
// lies in "C:.").
CZtString ContainingDirectory(const CZtString& path);
