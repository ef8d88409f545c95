// Which files a list of profile extensions selects. On this host most programs and
// libraries have no extension or a short one (.so, .h, .py), so the rule is the part
// of a name after its last full stop, not its last four characters. For three
// characters both select the same files, so a stored profile keeps its meaning.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vk {

// Most characters a profile extension has.
inline constexpr size_t kMaxExtensionLength = 3;

// The key a filter compares: a full stop and the extension, upper-cased with
// FixedUpperCase (".SO" for "libc.so"). Empty for a name whose last component has no
// full stop or more than three characters (UTF-8) after its last one. Both "\" and "/" end a
// path component.
std::string ExtensionKeyOf(std::string_view name);

// The rule itself: true when `keys` is empty (every file), else when the name's key
// is one of them. `keys` are keys as ExtensionKeyOf gives them, sorted.
bool ExtensionMatches(std::string_view name, const std::vector<std::string>& keys);

// An extension as typed in Edit Profile or the Export dialog, in the form a
// profile keeps: a leading full stop dropped, then the first three characters with
// blanks at both ends removed, upper-cased. Empty when nothing is left or a full stop
// remains, since such an extension could never match a name.
std::string ProfileExtension(std::string_view typed);

// The sorted keys without duplicates for a profile's extensions ("so" -> ".SO"); empty
// extensions are left out. Stored extensions are taken as they are: one of four
// characters gives a key that never matches, as it never did.
std::vector<std::string> ExtensionKeys(const std::vector<std::string>& extensions);

}  // namespace vk
