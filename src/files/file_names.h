// Turning free text (a report name) into a usable file name.
#pragma once

#include "text/zt_string.h"

// Trims white space at both ends and replaces each of : ; * ? + | < > / \ "
// by '_'. Every other byte (controls and non-ASCII included) stays. Works in
// place on the string, as an operation of the string would.
void SanitizeFileName(CZtString& text);
