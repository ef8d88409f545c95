/*
 * Turns numbers for dates and times into text by one set of conventions held in a file-wide
 * variable. ReadNationalSettings fills it from the settings text first and the locale's formats
 * second; SetNational replaces it outright. The locale path expands a format, splits it into
 * conversions and derives order, clock and separators from them. DatePart and TimePart read the
 * variable on each call, so it must be set before their text is wanted, and the longer texts are
 * joined from these two.
 */
#include "settings/national.h"

#include <string_view>
#include <vector>

#include "platform/config_dir.h"
#include "platform/env.h"
#include "platform/local_time.h"
#include "platform/split_text.h"
#include "settings/file_text.h"
#include "settings/profile.h"

namespace vk {
namespace {

// There is no lock: a write must not overlap a read on another thread. Until the first write it
// holds the member defaults.
NationalSettings g_national;

// A strftime format with the composite conversions spelled out.
std::string ExpandFormat(std::string_view format) {
  std::string out;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%' || i + 1 >= format.size()) {
      out += format[i];
      continue;
    }
    size_t j = i + 1;
    // Skips flags and the E and O modifiers, so "%-d" comes out as "%d" and "%Ey" as "%y"; Fields
    // relies on the conversion letter standing right after the "%".
    while (j < format.size() &&
           std::string_view("EO-_0^#").find(format[j]) != std::string_view::npos)
      ++j;
    if (j >= format.size()) break;
    switch (format[j]) {
      case 'D':
        out += "%m/%d/%y";
        break;
      case 'F':
        out += "%Y-%m-%d";
        break;
      case 'T':
        out += "%H:%M:%S";
        break;
      case 'R':
        out += "%H:%M";
        break;
      case 'r':
        out += "%I:%M:%S %p";
        break;
      default:
        out += '%';
        out += format[j];
        break;
    }
    i = j;
  }
  return out;
}

// The conversions of an expanded format in order, each with the literal character
// that follows it (0 when none or not plain ASCII).
struct Field {
  char conversion;
  char next_literal = 0;
  // Set at the first literal even when that one is unusable, so a later character, such as the
  // next byte of a multibyte sign, is not taken for the separator.
  bool literal_seen = false;
};

std::vector<Field> Fields(const std::string& format) {
  std::vector<Field> fields;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size()) {
      fields.push_back({format[i + 1]});
      ++i;
    } else if (!fields.empty() && !fields.back().literal_seen) {
      fields.back().literal_seen = true;
      const auto c = static_cast<unsigned char>(format[i]);
      if (c >= 0x20 && c < 0x7F) fields.back().next_literal = static_cast<char>(c);
    }
  }
  return fields;
}

struct FromLocale {
  bool has_date = false, has_time = false;
  int32_t iDate = 0, iTime = 0;
  char sDate = 0, sTime = 0;
};

// "%d.%m.%Y" gives the order "dmy", hence iDate 1 and sDate '.'. A format lacking a numeric day,
// month or year, such as "%d %b %Y", leaves has_date false and its separator unused.
FromLocale Derive(const std::string& date_format, const std::string& time_format) {
  FromLocale r;
  std::string order;
  char sep = 0;
  for (const Field& f : Fields(ExpandFormat(date_format))) {
    char kind = 0;
    if (f.conversion == 'd' || f.conversion == 'e')
      kind = 'd';
    else if (f.conversion == 'm')
      kind = 'm';
    else if (f.conversion == 'y' || f.conversion == 'Y')
      kind = 'y';
    // A repeated part keeps its first place; other conversions, such as a weekday name, are passed
    // over.
    if (!kind || order.find(kind) != std::string::npos) continue;
    if (order.empty()) sep = f.next_literal;
    order += kind;
  }
  if (order.size() == 3) {
    r.has_date = true;
    r.iDate = order[0] == 'y' ? 2 : order[0] == 'd' ? 1 : 0;
    r.sDate = sep;
  }
  // The first hour conversion decides both clock and separator: "%r" expands to "%I:%M:%S %p" and
  // gives iTime 0 and ':'.
  for (const Field& f : Fields(ExpandFormat(time_format))) {
    if (f.conversion == 'H' || f.conversion == 'k' || f.conversion == 'I' || f.conversion == 'l') {
      r.has_time = true;
      r.iTime = (f.conversion == 'H' || f.conversion == 'k') ? 1 : 0;
      r.sTime = f.next_literal;
      break;
    }
  }
  return r;
}

void AppendSeparator(std::string& s, char c) {
  // A separator with code 0 (an empty stored text) adds nothing: a zero byte would
  // end the text in every file and field it goes into.
  if (c != 0) s += c;
}

}  // namespace

// The first line of a key wins, and its presence alone shuts out the locale: "sDate=" stores code
// 0, so the date numbers run together. Keys must match exactly, case included.
NationalSettings ParseNationalSettings(const std::string& file_text, const std::string& date_format,
                                       const std::string& time_format) {
  NationalSettings n;
  bool have_idate = false, have_itime = false, have_sdate = false, have_stime = false;
  for (const std::string_view line : SplitLines(file_text)) {
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
    const char first = value.empty() ? '\0' : value[0];
    if (key == "iDate" && !have_idate) {
      n.iDate = ReadNumber(value);
      have_idate = true;
    } else if (key == "iTime" && !have_itime) {
      n.iTime = ReadNumber(value);
      have_itime = true;
    } else if (key == "sDate" && !have_sdate) {
      n.sDate = first;
      have_sdate = true;
    } else if (key == "sTime" && !have_stime) {
      n.sTime = first;
      have_stime = true;
    }
  }
  const FromLocale loc = Derive(date_format, time_format);
  if (loc.has_date) {
    if (!have_idate) n.iDate = loc.iDate;
    // A locale separator of 0 means none was usable, so the default stays.
    if (!have_sdate && loc.sDate) n.sDate = loc.sDate;
  }
  if (loc.has_time) {
    if (!have_itime) n.iTime = loc.iTime;
    if (!have_stime && loc.sTime) n.sTime = loc.sTime;
  }
  return n;
}

void ReadNationalSettings() {
  std::string text;
  const std::string dir = ConfigDirectory();
  // After a failed read the text is dropped, so partly read lines cannot count and the locale
  // decides.
  if (!dir.empty() && ReadFileText(dir + "national", &text) != 0) text.clear();
  const LocaleTimeFormats formats = UserLocaleTimeFormats();
  g_national = ParseNationalSettings(text, formats.date_format, formats.time_format);
}

const NationalSettings& National() { return g_national; }

void SetNational(const NationalSettings& settings) { g_national = settings; }

std::string DatePart(int year, int month, int day) {
  const NationalSettings& n = g_national;
  const std::string y = std::to_string(year), m = std::to_string(month), d = std::to_string(day);
  const std::string* order[3] = {&m, &d, &y};
  // Any iDate other than 1 or 2 keeps the month-day-year order set above.
  if (n.iDate == 1) {
    order[0] = &d;
    order[1] = &m;
  } else if (n.iDate == 2) {
    order[0] = &y;
    order[1] = &m;
    order[2] = &d;
  }
  std::string s = *order[0];
  AppendSeparator(s, n.sDate);
  s += *order[1];
  AppendSeparator(s, n.sDate);
  s += *order[2];
  return s;
}

std::string TimePart(int hour, int minute) {
  const NationalSettings& n = g_national;
  const bool twelve = n.iTime == 0;
  int shown = hour;
  if (twelve) {
    shown = hour % 12;
    // Hours 0 and 12 both show as 12; the suffix below therefore goes by the original hour: 0:05
    // becomes "12:05 AM" and 12:05 "12:05 PM" when sTime is ':'.
    if (shown == 0) shown = 12;
  }
  std::string s = std::to_string(shown);
  AppendSeparator(s, n.sTime);
  if (minute < 10) s += '0';
  s += std::to_string(minute);
  if (twelve) s += hour < 12 ? " AM" : " PM";
  return s;
}

std::string NowText() {
  // One reading of the clock serves both parts, so they cannot straddle midnight.
  const LocalTime t = Env::Get().Now();
  return DatePart(t.year, t.month, t.day) + ", " + TimePart(t.hour, t.minute);
}

std::string StampText(uint32_t packed) {
  const LocalTime t = UnpackTime(packed);
  return DatePart(t.year, t.month, t.day) + " (" + TimePart(t.hour, t.minute) + ")";
}

std::string ValuesDateText(const ValuesRecord* values) {
  return values ? StampText(values->FileTime) : std::string();
}

}  // namespace vk
