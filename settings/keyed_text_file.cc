#include "settings/keyed_text_file.h"

#include <memory>

#include "platform/env.h"
#include "platform/file_exists.h"
#include "platform/split_text.h"
#include "settings/file_text.h"

namespace vk {
namespace {

constexpr char kEndOfFile = 26;  // Ctrl-Z
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string Cut(std::string s) {
  if (s.size() > kMaxLineLength) s.resize(kMaxLineLength);
  return s;
}

bool IsHeader(std::string_view line) {
  return line.size() >= 2 && line.front() == '[' && line.back() == ']';
}

}  // namespace

bool KeyedTextFile::Open(std::string_view file_name, std::string_view section) {
  file_name_ = std::string(file_name);
  preamble_.clear();
  lines_.clear();
  if (!NamedFileExists(file_name)) {
    // Something that is not a plain file (a directory, a FIFO, a dangling link) is
    // never opened for writing: a FIFO would block, a link would create its target.
    if (Env::Get().Stat(file_name).exists) return false;
    // Append mode never empties a file that appeared meanwhile.
    std::unique_ptr<WritableFile> created;
    if (Env::Get().OpenForWrite(file_name, WriteMode::kAppend, &created) != 0) return false;
    if (created->Close() != 0) return false;
  }
  return Read(file_name, section);
}

bool KeyedTextFile::Read(std::string_view file_name, std::string_view section) {
  file_name_ = std::string(file_name);
  std::string text;
  if (ReadFileText(file_name, &text) != 0) return false;
  Parse(text);
  SelectSection(section);
  return true;
}

void KeyedTextFile::Parse(std::string_view contents) {
  preamble_.clear();
  lines_.clear();
  // Editors may begin a UTF-8 file with a byte-order mark; it would hide the header. All
  // of them go: the file is written back without one, and a mark left at its start would
  // be skipped on the next read, turning the line after it into a header.
  while (contents.starts_with(kByteOrderMark)) contents.remove_prefix(kByteOrderMark.size());
  if (size_t eof = contents.find(kEndOfFile); eof != std::string_view::npos) {
    contents = contents.substr(0, eof);
  }
  std::string header;
  for (std::string_view line : SplitLines(contents)) {
    if (line.size() > kMaxLineLength) line = line.substr(0, kMaxLineLength);
    if (IsHeader(line)) {
      header = std::string(line);
    } else if (header.empty()) {
      preamble_.emplace_back(line);
    } else {
      lines_.insert(Cut(header + std::string(line)));
    }
  }
}

std::string KeyedTextFile::Text() const {
  std::string out;
  for (const std::string& line : preamble_) out += line + "\r\n";
  std::string_view last_header;
  for (const std::string& stored : lines_) {
    const size_t close = stored.find(']');
    const size_t header_length = close == std::string::npos ? stored.size() : close + 1;
    const std::string_view header = std::string_view(stored).substr(0, header_length);
    if (header != last_header) {
      last_header = header;
      out += header;
      out += "\r\n";
    }
    out += std::string_view(stored).substr(header_length);
    out += "\r\n";
  }
  return out;
}

std::string KeyedTextFile::Prefix(std::string_view key) const {
  return SectionHeader() + std::string(key) + "=";
}

std::string KeyedTextFile::ReadString(std::string_view key) const {
  const std::string prefix = Prefix(key);
  auto it = lines_.lower_bound(prefix);
  if (it == lines_.end() || !it->starts_with(prefix)) return {};
  return it->substr(prefix.size());
}

void KeyedTextFile::WriteString(std::string_view key, std::string_view value) {
  const std::string prefix = Prefix(key);
  auto it = lines_.lower_bound(prefix);
  while (it != lines_.end() && it->starts_with(prefix)) it = lines_.erase(it);
  if (!value.empty()) lines_.insert(Cut(prefix + std::string(value)));
}

bool KeyedTextFile::Close() {
  AtomicFileWriter writer(file_name_);
  (void)writer.Write(Text());  // a failed write fails the commit
  const int status = writer.Commit();
  preamble_.clear();
  lines_.clear();
  return status == 0;
}

}  // namespace vk
