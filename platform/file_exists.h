// The system's plain-file existence test: true when a directory search for the name
// finds an entry that is neither a directory nor a volume label. Hidden, system and
// read-only files exist; on this host FIFOs, sockets, devices and dangling links never
// do. A name with wildcards answers for the first entry found. A name that could not
// be looked at (EACCES, EIO, ...) counts as existing: only a certain absence (ENOENT,
// ENOTDIR) makes a file missing, so the missing-file pass never removes an entry it
// could not look at.
#pragma once

#include <string_view>

namespace vk {

bool FileExists(std::string_view name);

// The same test for a name that stands for one file (a database entry): on this host
// a file name may hold "*" or "?", and the search would take them as a mask and answer
// for another file, so such a name is looked at exactly.
bool NamedFileExists(std::string_view name);

}  // namespace vk
