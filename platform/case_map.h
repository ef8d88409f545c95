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
bool HasWildcards(std::string_view s);

// A name the system can carry in its lines and keys: no "\" and no byte below 0x20.
bool IsCarriableName(std::string_view name);
// The name for a message line: bytes below 0x20 shown as "?".
std::string PrintableName(std::string_view name);

}  // namespace vk
