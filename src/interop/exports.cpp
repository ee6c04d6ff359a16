// The exported C interface lives here; the conversion itself is in the other
// files of this folder.
