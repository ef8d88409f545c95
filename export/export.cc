#include "export/export.h"

#include <algorithm>
#include <cerrno>
#include <memory>

#include "database/drive_database.h"
#include "database/extension_rule.h"
#include "database/file_entry.h"
#include "engine/sha256.h"
#include "export/dbf.h"
#include "platform/case_map.h"
#include "platform/characters.h"
#include "platform/env.h"
#include "platform/file_exists.h"
#include "platform/sync.h"
#include "platform/window_poster.h"
#include "resources/strings/strings.h"
#include "settings/national.h"

namespace vk {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr size_t kSizeColumn = 10;
constexpr size_t kDateColumn = 20;
constexpr uint8_t kDbfSizeLength = 10;
constexpr uint8_t kDbfDateLength = 32;
constexpr uint8_t kDbfCrcLength = 8;
constexpr uint8_t kDbfMd5Length = 32;
constexpr uint8_t kDbfSha256Length = 64;

// A saved SHA-256 as 64 upper-case hexadecimal digits, as the MD5 is shown; "" for none.
std::string SavedSha256Text(const FileEntry& entry) {
  const EntryAttributes* a = entry.SavedAttributes();
  return a && a->has_sha256 ? DigestHex(a->sha256) : std::string();
}

// The List's widths count characters, not bytes, so its columns line up for every name,
// and a cut never splits a character.

// The text cut or padded with blanks to exactly `width` characters.
void AppendFixed(std::string& out, std::string_view text, size_t width) {
  // Cutting first keeps the count at or below width, so the unsigned subtraction for the padding
  // can not wrap.
  text = text.substr(0, CharacterPrefix(text, width));
  out.append(text);
  out.append(width - CharacterCount(text), ' ');
}

// The text padded with blanks to at least `width` characters.
void AppendPadded(std::string& out, std::string_view text, size_t width) {
  out.append(text);
  if (const size_t length = CharacterCount(text); length < width) out.append(width - length, ' ');
}

// The keys upper-cased with FixedUpperCase, sorted, without duplicates.
std::vector<std::string> SortedUpperKeys(std::vector<std::string> keys) {
  // Upper-casing comes before the sort, and the sort before unique, which removes only neighbours:
  // .exe and .EXE end up as one .EXE.
  for (std::string& key : keys) key = FixedUpperCase(key);
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

// Without a list every name passes; a list that is present but empty lets none through, so the two
// must not be confused.
struct Keys {
  explicit Keys(const std::optional<std::vector<std::string>>& given) {
    if (given) upper = SortedUpperKeys(*given);
  }
  bool Pass(std::string_view name) const { return !upper || ExtensionMatches(name, *upper); }
  std::optional<std::vector<std::string>> upper;
};

class Exporter {
 public:
  explicit Exporter(const ExportSettings& settings)
      : s_(settings),
        keys_(settings.ExportExtensions),
        db_(settings.ExportDrives.empty() ? 'C' : settings.ExportDrives[0]) {}

  int Run() {
    const int format = s_.ExportFormat;
    if (format < kExportList || format > kExportDbase) return EINVAL;
    const bool dbase = format == kExportDbase;
    MeasureNames(dbase);
    if (dbase && !CreateTable()) return Finish();
    for (size_t i = 0; i < s_.ExportDrives.size() && error_ == 0; ++i) {
      db_.SetDrive(s_.ExportDrives[i]);
      if (!db_.Load()) {
        error_ = ENOMEM;
        break;
      }
      // An export that left out the entries it could not read would not be complete.
      if ((error_ = db_.ReadError()) != 0) break;
      if (dbase) {
        WriteRows();
      } else {
        WriteTextDrive(i == 0);
      }
      db_.Clear();
    }
    return Finish();
  }

  size_t written() const { return written_; }

 private:
  // The List's name column is W characters wide; a dBase field's length is in bytes.
  // Every format writes a name as text lines show it (ShownName); the databases keep
  // the exact bytes. A SHA-256 column comes where any entry exported has one.
  void MeasureNames(bool in_bytes) {
    for (char letter : s_.ExportDrives) {
      db_.SetDrive(letter);
      // A database that can not be read whole ends the export when its turn comes;
      // what could be read of it does not count here.
      if (!db_.Load() || db_.ReadError() != 0) {
        db_.Clear();
        continue;
      }
      const size_t count = db_.Count();
      for (size_t k = 0; k < count; ++k) {
        const std::string_view name = db_.At(k)->Name();
        if (!keys_.Pass(name)) continue;
        if (const EntryAttributes* a = db_.At(k)->SavedAttributes(); a && a->has_sha256)
          sha256_ = true;
        const std::string shown = ShownName(name);
        width_ = std::max(width_, in_bytes ? shown.size() : CharacterCount(shown));
      }
      db_.Clear();
    }
  }

  // ---- formats 1 to 3 ----

  void WriteTextDrive(bool first) {
    // A link planted where the user's file goes is not written through.
    const WriteMode mode = first ? WriteMode::kNamedTruncate : WriteMode::kNamedAppend;
    if ((error_ = Env::Get().OpenForWrite(s_.ExportFileName, mode, &out_)) != 0) return;
    if (first && s_.ExportFormat == kExportList) WriteText(Headings());
    WriteRows();
    const int closed = out_->Close();
    if (error_ == 0) error_ = closed;
    out_.reset();
  }

  void WriteText(const std::string& text) {
    if (error_ == 0) error_ = out_->Write(text);
  }

  std::string Headings() const {
    std::string line;
    AppendFixed(line, "Name", width_);
    if (s_.ExportSize) AppendFixed(line, " " + LoadText(kTextSize), kSizeColumn + 1);
    if (s_.ExportDate) AppendFixed(line, " " + LoadText(kTextDate), kDateColumn + 1);
    if (s_.ExportCrc) line += " CRC32   ";
    if (s_.ExportMd5) line += sha256_ ? " MD5                             " : " MD5";
    if (sha256_) line += " SHA256";
    line += kLineEnd;
    line.append(width_, '-');
    if (s_.ExportSize) line.append(kSizeColumn + 1, '-');
    if (s_.ExportDate) line.append(kDateColumn + 1, '-');
    if (s_.ExportCrc) line.append(9, '-');
    if (s_.ExportMd5) line.append(33, '-');
    if (sha256_) line.append(65, '-');
    line += kLineEnd;
    return line;
  }

  void ListRow(FileEntry& entry, std::string& line) const {
    AppendPadded(line, ShownName(entry.Name()), width_);
    if (s_.ExportSize) {
      line += ' ';
      AppendFixed(line, entry.SavedSizeText(), kSizeColumn);
    }
    if (s_.ExportDate) {
      line += ' ';
      AppendFixed(line, ValuesDateText(entry.Saved()), kDateColumn);
    }
    if (s_.ExportCrc) line += ' ' + entry.SavedCrcText();
    if (s_.ExportMd5) {
      line += ' ';
      AppendPadded(line, entry.SavedMd5Text(), sha256_ ? 32 : 0);
    }
    if (sha256_) line += ' ' + SavedSha256Text(entry);
  }

  void DelimitedRow(FileEntry& entry, std::string& line) const {
    const bool quoted = s_.ExportFormat == kExportCommaDelimited;
    auto field = [&](const std::string& text, bool first) {
      if (!first) line += ',';
      if (!quoted) {
        line += text;
        return;
      }
      // A name on this host may hold a double quote; doubled, the field still reads
      // back as one value.
      line += '"';
      for (char c : text) {
        if (c == '"') line += '"';
        line += c;
      }
      line += '"';
    };
    field(ShownName(entry.Name()), true);
    if (s_.ExportSize) field(entry.SavedSizeText(), false);
    if (s_.ExportDate) field(ValuesDateText(entry.Saved()), false);
    if (s_.ExportCrc) field(entry.SavedCrcText(), false);
    if (s_.ExportMd5) field(entry.SavedMd5Text(), false);
    if (sha256_) field(SavedSha256Text(entry), false);
  }

  // ---- format 4 ----

  bool CreateTable() {
    auto add = [&](std::string name, uint8_t length) {
      DbfField field;
      field.name = std::move(name);
      field.type = 'C';
      field.length = length;
      table_.fields.push_back(std::move(field));
    };
    // A field of no width is not valid dBase; an export without names still gets one.
    add("Name", static_cast<uint8_t>(std::clamp<size_t>(width_, 1, 255)));
    if (s_.ExportSize) add(LoadText(kTextSize), kDbfSizeLength);
    if (s_.ExportDate) add(LoadText(kTextDate), kDbfDateLength);
    if (s_.ExportCrc) add("CRC32", kDbfCrcLength);
    if (s_.ExportMd5) add("MD5", kDbfMd5Length);
    if (sha256_) add("SHA256", kDbfSha256Length);
    DbfCreate(s_.ExportFileName, table_);
    error_ = DbfStatus(table_);
    table_open_ = error_ == 0;
    return table_open_;
  }

  // The table's status covers only its last operation, so it is read after each write; a later
  // success would hide a failure.
  bool Put(std::string_view field, const std::string& value) {
    DbfPutField(table_, field, value);
    error_ = DbfStatus(table_);
    return error_ == 0;
  }

  void DbaseRow(FileEntry& entry) {
    DbfAppendBlank(table_);
    if ((error_ = DbfStatus(table_)) != 0) return;
    if (!Put("Name", ShownName(entry.Name()))) return;
    if (s_.ExportSize && !Put(LoadText(kTextSize), entry.SavedSizeText())) return;
    if (s_.ExportDate && !Put(LoadText(kTextDate), ValuesDateText(entry.Saved()))) return;
    if (s_.ExportCrc && !Put("CRC32", entry.SavedCrcText())) return;
    if (s_.ExportMd5 && !Put("MD5", entry.SavedMd5Text())) return;
    if (sha256_) Put("SHA256", SavedSha256Text(entry));
  }

  // ---- rows of one drive ----

  void WriteRows() {
    const bool dbase = s_.ExportFormat == kExportDbase;
    std::string line;
    const size_t count = db_.Count();
    for (size_t k = 0; k < count && error_ == 0; ++k) {
      FileEntry& entry = *db_.At(k);
      if (!keys_.Pass(entry.Name())) continue;
      if (s_.AccessibleOnly && !NamedFileExists(entry.Name())) continue;
      if (dbase) {
        DbaseRow(entry);
      } else {
        line.clear();
        if (s_.ExportFormat == kExportList) {
          ListRow(entry, line);
        } else {
          DelimitedRow(entry, line);
        }
        line += kLineEnd;
        WriteText(line);
      }
      if (error_ == 0) ++written_;
    }
  }

  int Finish() {
    // Runs after errors as well, so that the header gets the count of the records already
    // appended. It is skipped when creation failed, since no table is open then.
    if (table_open_) {
      DbfClose(table_);
      if (error_ == 0) error_ = DbfStatus(table_);
    }
    return error_;
  }

  const ExportSettings& s_;
  size_t written_ = 0;
  Keys keys_;
  DriveDatabase db_;
  size_t width_ = 0;
  bool sha256_ = false;  // a SHA-256 column
  int error_ = 0;
  std::unique_ptr<WritableFile> out_;
  DbfTable table_;
  bool table_open_ = false;
};

}  // namespace

ExportSettings& ProcessExportSettings() {
  static ExportSettings settings;
  return settings;
}

std::vector<std::string> ExportExtensionKeys(const std::vector<std::string>& extensions) {
  return ExtensionKeys(extensions);
}

bool PassesExportFilter(std::string_view name,
                        const std::optional<std::vector<std::string>>& keys) {
  // Copies and sorts the keys on each call; Exporter keeps one Keys for the whole run instead.
  return Keys(keys).Pass(name);
}

int RunExport(const ExportSettings& settings, size_t* entries) {
  Exporter exporter(settings);
  const int result = exporter.Run();
  if (entries) *entries = exporter.written();
  return result;
}

void ExportThread(ExportSettings& settings, WindowPoster& poster, size_t* entries) {
  SetRegularPriority();
  const int raised = RaisePriority(4);
  const int result = RunExport(settings, entries);
  settings.ExportExtensions.reset();
  LowerPriority(raised);
  poster.PostExportFinished(result);
}

}  // namespace vk
