/*
 * Turns the events of a scan into JSON objects, one to a line, on standard output. Each event
 * method builds its object as text from the helpers here and hands it to JsonLineWriter, which
 * writes under a lock and remembers the first error. Events that have a warnings line note its
 * text in ToldLines, where WarningsLine looks it up from the relay thread to avoid telling it
 * twice. The database digests also collect in a string that ScanEnded puts into the closing
 * object, so ScanEnded has to follow the last of them. Objects written after the writer's Finish
 * are dropped.
 */
#include "cli/json_lines.h"

#include <cstdio>
#include <cstdlib>

#include "database/file_entry.h"
#include "engine/crc32.h"
#include "engine/reader.h"
#include "platform/characters.h"
#include "platform/dpkg_database.h"
#include "platform/local_time.h"
#include "scanner/channels.h"
#include "scanner/scan.h"

namespace vk {

namespace {

// The value must fit in four hexadecimal digits: the text is then six characters and the
// terminating zero, within the buffer of eight. The callers pass control characters below 0x80 or
// values from 0xDC80 to 0xDCFF.
void AppendEscape(std::string& out, unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "\\u%04x", value);
  out += text;
}

// This helper and those after it, up to Sha256Text, return finished JSON values, with their quotes
// or as a bare null, true or false. Callers must not quote them again.
std::string DriveText(char drive) { return JsonString(std::string(1, drive)); }

std::string Bool(bool b) { return b ? "true" : "false"; }

std::string ModeJson(uint32_t mode) { return JsonString(ModeText(mode)); }

std::string TypeText(const FileAttributes& a) { return JsonString(a.link ? "link" : "file"); }

std::string LinkText(const FileAttributes& a) {
  return a.link ? JsonString(a.link_target) : "null";
}

// The capability is shown as hexadecimal digits of its raw bytes; a file without one gives null,
// not an empty string.
std::string CapabilityText(const FileAttributes& a) {
  return a.capability.empty() ? "null" : JsonString(LowerHexText(a.capability));
}

std::string Sha256Text(const EntryAttributes& a) {
  return JsonString(LowerHexText(
      std::string_view(reinterpret_cast<const char*>(a.sha256.data()), a.sha256.size())));
}

// ,"name":[old, new] for each attribute that differs, and the file's SHA-256 when read.
std::string AttributeFields(const FileEntry& entry) {
  std::string fields;
  const EntryAttributes* was = entry.SavedAttributes();
  const EntryAttributes* now = entry.CurrentAttributes();
  // The current digest is told even when nothing differs. The saved one joins it only when both
  // exist and are unequal, so the presence of "sha256_saved" itself signals a difference.
  if (now && now->has_sha256) {
    fields += ",\"sha256\":" + Sha256Text(*now);
    if (was && was->has_sha256 && was->sha256 != now->sha256)
      fields += ",\"sha256_saved\":" + Sha256Text(*was);
  }
  // With attributes on one side only there is nothing to compare, and the result holds at most the
  // digest.
  if (!was || !now) return fields;
  const uint32_t changes = entry.AttributeChanges();
  const auto pair = [&fields](std::string_view name, const std::string& old_value,
                              const std::string& new_value) {
    // The values must already be JSON. A uid going from 0 to 1000 gives ,"uid":[0,1000]; the
    // leading comma means the result can only follow another field.
    fields += ",\"" + std::string(name) + "\":[" + old_value + "," + new_value + "]";
  };
  if (changes & kModeChanged) pair("mode", ModeJson(was->file.mode), ModeJson(now->file.mode));
  if (changes & kOwnerChanged)
    pair("uid", std::to_string(was->file.uid), std::to_string(now->file.uid));
  if (changes & kGroupChanged)
    pair("gid", std::to_string(was->file.gid), std::to_string(now->file.gid));
  // Type and link target are told together: a regular file that became a link gives
  // "type":["file","link"] and a "link" pair whose first value is null.
  if (changes & kTypeChanged) {
    pair("type", TypeText(was->file), TypeText(now->file));
    pair("link", LinkText(was->file), LinkText(now->file));
  }
  if (changes & kCapabilitiesChanged)
    pair("capabilities", CapabilityText(was->file), CapabilityText(now->file));
  return fields;
}

}  // namespace

// Each turn of the loop consumes one whole character or one byte. The reserve covers the text and
// its two quotes; escapes make the string grow beyond it.
std::string JsonString(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 2);
  out += '"';
  while (!bytes.empty()) {
    const unsigned char c = static_cast<unsigned char>(bytes[0]);
    if (c >= 0x80) {
      // A byte above 0x7F that the counter takes alone begins no well-formed character.
      if (const size_t n = CharacterLength(bytes, 0); n > 1) {
        out.append(bytes.substr(0, n));
        bytes.remove_prefix(n);
      } else {
        AppendEscape(out, 0xDC00u + c);
        bytes.remove_prefix(1);
      }
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // DEL is a control character too: escaped, it can not upset a terminal.
        if (c < 0x20 || c == 0x7F)
          AppendEscape(out, c);
        else
          out += static_cast<char>(c);
    }
    bytes.remove_prefix(1);
  }
  out += '"';
  return out;
}

// The cast makes a size with its top bit set print as a positive number: 0x80000000 appears as
// 2147483648. A FileTime of 0 stands for no date and is never unpacked.
std::string JsonValues(const ValuesRecord& values) {
  std::string out =
      "{\"size\":" + std::to_string(static_cast<uint32_t>(values.FileSize)) + ",\"date\":";
  out += values.FileTime == 0 ? "null" : JsonString(Iso8601Text(UnpackTime(values.FileTime)));
  out += ",\"crc32\":" + JsonString(FormatCrc32(values.Crc32));
  out += ",\"md5\":" + JsonString(FormatMd5(values.Md5)) + "}";
  return out;
}

// Begins with a comma, so the caller must have written a field before it.
std::string JsonNameFields(std::string_view name) {
  return ",\"name\":" + JsonString(name) + ",\"path\":" + JsonString(Env::Get().HostPath(name));
}

// A later error does not replace the first, and a success (0) does not clear it.
void JsonLineWriter::Keep(int error) {
  if (error_ == 0) error_ = error;
}

void JsonLineWriter::Write(std::string_view object, bool flush) {
  const MutexLock hold(mutex_);
  // Events that can not be written are lost, but the status tells it (Finish).
  if (error_ != 0 || finished_) return;
  Keep(out_->Write(object));
  Keep(out_->Write("\n"));
  if (flush) Keep(out_->Flush());
}

// May be called again, as the destructor does after an explicit call: the flag keeps the file from
// being closed twice, and the same error is returned. The close is tried even when the flush
// failed.
int JsonLineWriter::Finish() {
  const MutexLock hold(mutex_);
  if (!finished_) {
    finished_ = true;
    Keep(out_->Flush());
    Keep(out_->Close());
  }
  return error_;
}

void JsonScanEvents::ScanStarted(char drive) {
  out_.Write("{\"event\":\"scan-started\",\"drive\":" + DriveText(drive) +
             ",\"time\":" + JsonString(Iso8601Text(Env::Get().Now())) + "}");
}

void JsonScanEvents::Added(const FileEntry& entry, bool stored) {
  // "added" when the file joins the database, "new" when it waits to be accepted.
  std::string object = std::string(stored ? "{\"event\":\"added\"" : "{\"event\":\"new\"") +
                       JsonNameFields(entry.Name());
  // A stored file is described by its saved values, a waiting one by its current values. If that
  // record is absent, the field is left out, not set to null.
  if (const ValuesRecord* values = stored ? entry.Saved() : entry.Current())
    object += ",\"values\":" + JsonValues(*values);
  if (const EntryAttributes* a = entry.CurrentAttributes()) {
    object += ",\"mode\":" + ModeJson(a->file.mode) + ",\"uid\":" + std::to_string(a->file.uid) +
              ",\"gid\":" + std::to_string(a->file.gid) + ",\"type\":" + TypeText(a->file);
    if (a->file.link) object += ",\"link\":" + LinkText(a->file);
    if (!a->file.capability.empty()) object += ",\"capabilities\":" + CapabilityText(a->file);
    if (a->has_sha256) object += ",\"sha256\":" + Sha256Text(*a);
  }
  // A first scan adds every file: these lines are written in blocks.
  out_.Write(object + "}", /*flush=*/false);
}

void JsonScanEvents::Changed(const FileEntry& entry, bool checksum, bool size, bool date,
                             bool saved, std::string_view line) {
  // Noted before anything is written: the relay thread would report the line as a warning if it
  // reached WarningsLine first.
  told_.Add(line);
  std::string object = "{\"event\":\"changed\"" + JsonNameFields(entry.Name()) +
                       ",\"checksum\":" + Bool(checksum) + ",\"size\":" + Bool(size) +
                       ",\"date\":" + Bool(date) + ",\"values_saved\":" + Bool(saved);
  object += ",\"saved\":";
  object += entry.Saved() ? JsonValues(*entry.Saved()) : "null";
  object += ",\"current\":";
  // Current values that are present but not marked valid are given as null, so a reader does not
  // take them for the file's contents.
  object += entry.Current() && entry.CurrentValid() ? JsonValues(*entry.Current()) : "null";
  object += AttributeFields(entry);
  out_.Write(object + "}");
}

namespace {

// Both callers append this as the last field and close the outer object themselves; the brace here
// ends only the package object.
std::string PackageField(const InstalledPackage& package, bool matches) {
  return ",\"package\":{\"name\":" + JsonString(package.name) +
         ",\"version\":" + JsonString(package.version) + ",\"matches\":" + Bool(matches) + "}";
}

}  // namespace

// Nothing is noted in told_ here. The object is not flushed either, so a reader may see it only
// with a later flushed event or at Finish.
void JsonScanEvents::ChangedByPackage(const FileEntry& entry, const InstalledPackage& package,
                                      bool added, bool saved, std::string_view /*line*/) {
  std::string object =
      std::string(added ? "{\"event\":\"added-by-package\"" : "{\"event\":\"changed-by-package\"") +
      JsonNameFields(entry.Name()) + ",\"values_saved\":" + Bool(saved);
  object += ",\"current\":";
  object += entry.Current() ? JsonValues(*entry.Current()) : "null";
  out_.Write(object + PackageField(package, true) + "}", /*flush=*/false);
}

void JsonScanEvents::PackageMismatch(const FileEntry& entry, const InstalledPackage& package,
                                     std::string_view line) {
  told_.Add(line);
  std::string object = "{\"event\":\"package-mismatch\"" + JsonNameFields(entry.Name());
  object += ",\"current\":";
  object += entry.Current() ? JsonValues(*entry.Current()) : "null";
  out_.Write(object + PackageField(package, false) + "}");
}

void JsonScanEvents::Missing(const FileEntry& entry, bool removed) {
  // "removed" when the entry goes, "missing" when it stays for the next scan.
  out_.Write(std::string(removed ? "{\"event\":\"removed\"" : "{\"event\":\"missing\"") +
             JsonNameFields(entry.Name()) + "}");
}

void JsonScanEvents::NotAccessible(std::string_view name, int error_number, std::string_view line) {
  told_.Add(line);
  // This value is a marker, not a host error number, so it is tested before the number is
  // formatted and its event carries no "errno".
  if (error_number == kChangedWhileRead) {
    out_.Write("{\"event\":\"changed-while-read\"" + JsonNameFields(name) + "}");
    return;
  }
  // The line shows large numbers negated; the event gives the host's errno.
  out_.Write("{\"event\":\"not-accessible\"" + JsonNameFields(name) +
             ",\"errno\":" + std::to_string(std::abs(error_number)) + "}");
}

void JsonScanEvents::DriveEnded(char drive, int32_t files) {
  out_.Write("{\"event\":\"drive-end\",\"drive\":" + DriveText(drive) +
             ",\"files\":" + std::to_string(files) + "}");
}

// The same fields serve twice: at once as a "database" event, and as an element of databases_,
// with a comma before each element but the first. An empty digest becomes null in both.
void JsonScanEvents::DatabaseDigests(char drive, std::string_view loaded, std::string_view saved) {
  const auto digest = [](std::string_view d) {
    return d.empty() ? std::string("null") : JsonString(d);
  };
  const std::string fields = "\"drive\":" + DriveText(drive) +
                             ",\"loaded_sha256\":" + digest(loaded) +
                             ",\"saved_sha256\":" + digest(saved);
  out_.Write("{\"event\":\"database\"," + fields + "}");
  if (!databases_.empty()) databases_ += ',';
  databases_ += "{" + fields + "}";
}

void JsonScanEvents::Terminated(char drive) {
  out_.Write("{\"event\":\"terminated\",\"drive\":" + DriveText(drive) + "}");
}

void ToldLines::Add(std::string_view line) {
  // The relay hands on at most kMaxLineShown characters of a line.
  const MutexLock hold(mutex_);
  ++lines_[std::string(line.substr(0, kMaxLineShown))];
}

// Lines are counted, not just remembered, because two events may have the same text: after two
// Adds, two Takes succeed and the third returns false. An entry is erased at zero, so the map
// holds only lines still awaited.
bool ToldLines::Take(std::string_view line) {
  const MutexLock hold(mutex_);
  auto it = lines_.find(std::string(line));
  if (it == lines_.end()) return false;
  if (--it->second == 0) lines_.erase(it);
  return true;
}

void JsonScanEvents::WarningsLine(std::string_view line) {
  if (told_.Take(line)) return;
  out_.Write("{\"event\":\"warning\",\"text\":" + JsonString(line) + "}");
}

// Each counter is loaded on its own with no ordering among them, so the totals agree with each
// other only once the scan has stopped updating them. Without any digests "databases" is an empty
// array.
void JsonScanEvents::ScanEnded(int32_t seconds, uint64_t bytes, const ScanCounters& counters,
                               int status) {
  const auto count = [](const std::atomic<int32_t>& counter) {
    return std::to_string(counter.load(std::memory_order_relaxed));
  };
  out_.Write("{\"event\":\"scan-end\",\"seconds\":" + std::to_string(seconds) +
             ",\"bytes\":" + std::to_string(bytes) + ",\"files\":" + count(counters.FilesThisScan) +
             ",\"changed\":" + count(counters.ChangedFiles) + ",\"added\":" +
             count(counters.AddedFiles) + ",\"missing\":" + count(counters.MissingFiles) +
             ",\"removed\":" + count(counters.RemovedFiles) + ",\"databases\":[" + databases_ +
             "],\"status\":" + std::to_string(status) + "}");
}

}  // namespace vk
