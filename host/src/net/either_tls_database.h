#pragma once
// A certificate database that accepts a peer when either of two databases
// verifies it: the system store, plus one extra CA for test and development builds.

#include <gio/gio.h>

namespace ambrel::net {

// Takes new references to both; `primary` may be null (no TLS backend default).
// The result is a new reference.
GTlsDatabase* newEitherTlsDatabase(GTlsDatabase* primary, GTlsDatabase* extra);

}  // namespace ambrel::net
