/*
 * Turns environment variables into a directory path and a pair of time formats; both lookups read
 * through EnvironmentValue, whose copy stays valid if the environment changes later.
 */
#include "platform/config_dir.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <string_view>

namespace vk {

std::optional<std::string> EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

std::string ConfigDirectory() {
  if (auto xdg = EnvironmentValue("XDG_CONFIG_HOME"); xdg && !xdg->empty() && (*xdg)[0] == '/') {
    return *xdg + "/varkolen/";
  }
  if (auto home = EnvironmentValue("HOME"); home && !home->empty()) {
    return *home + "/.config/varkolen/";
  }
  return {};
}

LocaleTimeFormats UserLocaleTimeFormats() {
  // The same precedence as setlocale(LC_TIME, ""), without touching the process locale
  // (other threads and Qt rely on it).
  std::string name;
  for (const char* var : {"LC_ALL", "LC_TIME", "LANG"}) {
    // A variable set to nothing counts as unset, so an empty LC_ALL still lets LC_TIME decide.
    if (auto v = EnvironmentValue(var); v && !v->empty()) {
      name = *v;
      break;
    }
  }
  // "C.UTF-8" ends here too, with both formats empty.
  if (name.empty() || name == "C" || name == "POSIX" || name.starts_with("C.")) return {};
  locale_t loc = newlocale(LC_TIME_MASK, name.c_str(), static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return {};
  LocaleTimeFormats formats;
  // The returned strings belong to loc, so they are copied into formats before freelocale.
  formats.date_format = nl_langinfo_l(D_FMT, loc);
  formats.time_format = nl_langinfo_l(T_FMT, loc);
  if (formats.time_format.empty()) formats.time_format = nl_langinfo_l(T_FMT_AMPM, loc);
  freelocale(loc);
  return formats;
}

}  // namespace vk
