// Where the user's configuration lives, and the host values read from it: environment
// variables and the LC_TIME locale's date and time formats.
#pragma once

#include <optional>
#include <string>

namespace vk {

// An environment variable; nothing when it is not set.
std::optional<std::string> EnvironmentValue(const char* name);
// $XDG_CONFIG_HOME/varkolen/ (an absolute XDG_CONFIG_HOME only), else
// $HOME/.config/varkolen/; a host path ending in "/". Empty when neither is known.
std::string ConfigDirectory();

struct LocaleTimeFormats {
  std::string date_format;  // nl_langinfo(D_FMT), e.g. "%d.%m.%Y"
  std::string time_format;  // nl_langinfo(T_FMT), e.g. "%H:%M:%S"
};
// The formats of the user's LC_TIME locale (LC_ALL, LC_TIME, LANG); both empty in the
// C or POSIX locale or when the locale is not installed. Changes no process state.
LocaleTimeFormats UserLocaleTimeFormats();

}  // namespace vk
