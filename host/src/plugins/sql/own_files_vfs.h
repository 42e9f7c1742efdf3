#pragma once
// A SQLite VFS over the system's own ("unix") through which a database reaches
// only its own files: the database and the journal, WAL and shared-memory files
// beside it, and temporary files SQLite names itself. Any other name is missing
// to it, cannot be opened and is never removed, so a journal naming another file
// as its super-journal leaves that file alone (super-journals exist only for
// transactions over attached databases, which the plugin never has).

namespace ambrel::plugins::sql {

// The name to open databases with (sqlite3_open_v2's zVfs); registered once.
const char* ownFilesVfs();

}  // namespace ambrel::plugins::sql
