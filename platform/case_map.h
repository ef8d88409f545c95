// Case mapping. FixedUpperCase is the system's upper-casing for everything that is
// not a file name found on disk (extensions, keys, switches, names typed by a user):
// a-z and the letters ue, ae, oe (in their UTF-8 form on this host). Names found on disk keep their
// case on this host (the file system is case-sensitive), so their case map is the
// identity.
#pragma once

#include <string>
#include <string_view>

namespace vk {

char FixedUpperCase(char c);
std::string FixedUpperCase(std::string_view s);

// Wildcard match: "*" any run of characters (dots too), "?" exactly one character (a
// whole UTF-8 sequence); a final ".*" also matches a name without a dot, so "*.*"
// matches every name. Both sides are compared after FixedUpperCase, so the match is
// case-insensitive.
bool MatchesMask(std::string_view name, std::string_view mask);
// The match itself on the whole name: "*" any run of characters, "?" exactly one (a
// whole UTF-8 sequence); the other characters compared as they are, or after
// FixedUpperCase of single bytes with fold_case.
bool MatchesWildcards(std::string_view name, std::string_view pattern, bool fold_case);
bool HasWildcards(std::string_view s);

// A name as every text line shows it (lists, report, standard output and error,
// export, dialogs): each control character becomes "?", so that no name can end a line,
// start one or forge one. Controls are the bytes 0x01-0x1F and 0x7F, the C1 controls
// (U+0080-U+009F in UTF-8, and the raw bytes 0x80-0x9F that begin no well-formed UTF-8
// character) and the line and paragraph separators U+2028 and U+2029. Everything else
// stays as it is; the name itself (keys, databases, JSON) keeps its exact bytes.
std::string ShownName(std::string_view name);

}  // namespace vk
