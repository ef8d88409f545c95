// Feeds arbitrary bytes to the database loader as a database file, then checks that
// what was loaded is sound and that lookups and merging still work on it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "database/drive_database.h"
#include "platform/env.h"

namespace {

// A database file in memory that hands its bytes out in uneven pieces.
class MemoryFile : public vk::ReadableFile {
 public:
  MemoryFile(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  int Read(void* buffer, size_t n, size_t* got) override {
    const size_t piece = std::min({n, size_ - pos_, size_t{7} + pos_ % 13});
    std::memcpy(buffer, data_ + pos_, piece);
    pos_ += piece;
    *got = piece;
    return 0;
  }
  uint64_t Size() const override { return size_; }
  uint32_t PackedTime() const override { return 0; }
  int Close() override { return 0; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vk::DriveDatabase db('C', {.use_md5 = true});
  MemoryFile file(data, size);
  Check(db.LoadFrom(file));
  const size_t loaded = db.Count();
  // A file that does not parse whole gives nothing; one that does, names that rise.
  Check(db.ReadError() == 0 || loaded == 0);
  for (size_t i = 0; i < loaded; ++i) {
    const vk::FileEntry* e = db.At(i);
    Check(e->Name().size() <= vk::kMaxNameLength);
    Check(e->Saved() && e->Saved()->RecordSize == vk::kValuesRecordSize);
    Check(!e->Current() && !e->CurrentValid());
    Check(i == 0 || vk::NameLess(db.At(i - 1)->Name(), e->Name()));
  }
  // Names made from the input: some new, some perhaps present; adding one twice
  // must give the same entry.
  size_t added_count = 0;
  for (size_t i = 0; i + 4 <= size && i < 64; i += 4) {
    const std::string name(reinterpret_cast<const char*>(data + i), 4);
    bool added = false;
    vk::FileEntry* e = db.FindOrAdd(name, &added);
    Check(e != nullptr && e->Name() == name);
    bool again = true;
    Check(db.FindOrAdd(name, &again) == e && !again);
    if (added) ++added_count;
  }
  Check(db.Count() == loaded + added_count);
  return 0;
}
