#pragma once
// A GInputStream that hands out another stream's bytes at most `piece` bytes
// per read, for a reader whose cost depends on the size of each read.

#include <gio/gio.h>

namespace ambrel::files {

// Takes a reference to `base`; closing the piece stream closes `base`.
GInputStream* newPieceStream(GInputStream* base, gsize piece);

}  // namespace ambrel::files
