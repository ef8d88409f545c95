// A small keyed text file (the profile files): every line is held prefixed with the
// header of the section it stood in ("[Varkolen]ScanDrives=CDE"), in one sorted set;
// it is read whole, changed in memory and written back whole in sorted order, so other
// sections and keys survive, sorted, with duplicate lines merged. Lines ahead of the
// first section header belong to no section: they are never found, and are written
// back, in their order, ahead of the first header.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vk {

// At most this many characters of a line or a held string are used.
inline constexpr size_t kMaxLineLength = 255;

class KeyedTextFile {
 public:
  // Reads the whole file (creating it empty first when no file of that name exists)
  // and selects the section (name without brackets). False on an input/output
  // failure; the file is then not open.
  [[nodiscard]] bool Open(std::string_view file_name, std::string_view section);
  // Reads the whole file like Open, but never creates one; for a reader that must leave
  // the file as it is (it does not Close, which would write it back).
  [[nodiscard]] bool Read(std::string_view file_name, std::string_view section);
  // Value of the key in the selected section, or the empty string.
  std::string ReadString(std::string_view key) const;
  // Sets the key in the selected section; an empty value removes it.
  void WriteString(std::string_view key, std::string_view value);
  // Removes every key of the selected section for which the predicate holds (the
  // predicate sees the key without section and "=").
  template <typename Pred>
  void RemoveKeysIf(Pred pred);
  // Writes the lines back through a temporary file (the old file stays whole when
  // that fails) and discards them. False on an input/output failure.
  [[nodiscard]] bool Close();

  const std::string& FileName() const { return file_name_; }
  const std::string& Section() const { return section_; }

  // The parsing and the text that Close writes, without the host (tests, fuzzing).
  void Parse(std::string_view contents);
  std::string Text() const;
  void SelectSection(std::string_view section) { section_ = std::string(section); }
  const std::set<std::string>& Lines() const { return lines_; }
  // "[" + section + "]": the start of every held string of the selected section.
  std::string SectionHeader() const { return "[" + section_ + "]"; }

 private:
  std::string Prefix(std::string_view key) const;

  std::string file_name_;
  std::string section_;
  std::vector<std::string> preamble_;  // lines ahead of the first header
  std::set<std::string> lines_;
};

template <typename Pred>
void KeyedTextFile::RemoveKeysIf(Pred pred) {
  const std::string head = SectionHeader();
  for (auto it = lines_.lower_bound(head); it != lines_.end() && it->starts_with(head);) {
    std::string_view rest = std::string_view(*it).substr(head.size());
    size_t eq = rest.find('=');
    if (eq != std::string_view::npos && pred(rest.substr(0, eq)))
      it = lines_.erase(it);
    else
      ++it;
  }
}

}  // namespace vk
