#include "tests/database/db_test_util.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vk::testing {

std::string Le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
  return s;
}

ValuesRecord Values(uint32_t file_time, int32_t size, uint32_t crc, uint8_t md5_fill) {
  ValuesRecord v;
  v.FileTime = file_time;
  v.FileSize = size;
  v.Crc32 = crc;
  std::memset(v.Md5, md5_fill, sizeof v.Md5);
  return v;
}

std::string Record(std::string_view name, const ValuesRecord& values) {
  std::string s = Le32(static_cast<uint32_t>(name.size()));
  s += name;
  s.append(reinterpret_cast<const char*>(&values), sizeof values);
  return s;
}

namespace {

class FailingFile : public WritableFile {
 public:
  FailingFile(std::unique_ptr<WritableFile> inner, long budget)
      : inner_(std::move(inner)), budget_(budget) {}
  int Write(const void* data, size_t n) override {
    if (budget_ >= 0 && static_cast<long>(n) > budget_) {
      // Part of the block reaches the disk, as on a disk that fills up.
      (void)inner_->Write(data, static_cast<size_t>(budget_));
      budget_ = 0;
      return ENOSPC;
    }
    if (budget_ >= 0) budget_ -= static_cast<long>(n);
    return inner_->Write(data, n);
  }
  int Flush() override { return inner_->Flush(); }
  int Sync() override { return inner_->Sync(); }
  int Close() override { return inner_->Close(); }

 private:
  std::unique_ptr<WritableFile> inner_;
  long budget_;
};

class FailingReadFile : public ReadableFile {
 public:
  FailingReadFile(std::unique_ptr<ReadableFile> inner, long budget)
      : inner_(std::move(inner)), budget_(budget) {}
  int Read(void* buffer, size_t n, size_t* got) override {
    *got = 0;
    if (budget_ == 0) return EIO;
    if (budget_ > 0) n = std::min(n, static_cast<size_t>(budget_));
    const int e = inner_->Read(buffer, n, got);
    if (budget_ > 0) budget_ -= static_cast<long>(*got);
    return e;
  }
  uint64_t Size() const override { return inner_->Size(); }
  uint32_t PackedTime() const override { return inner_->PackedTime(); }
  int Close() override { return inner_->Close(); }

 private:
  std::unique_ptr<ReadableFile> inner_;
  long budget_;
};

}  // namespace

int FaultEnv::OpenForRead(std::string_view system_path, std::unique_ptr<ReadableFile>* file) {
  if (open_error != 0) return open_error;
  std::unique_ptr<ReadableFile> inner;
  if (int e = PosixEnv::OpenForRead(system_path, &inner)) return e;
  *file = std::make_unique<FailingReadFile>(std::move(inner), read_fail_after);
  return 0;
}

FaultEnv::FaultEnv(const Env& base) : PosixEnv(base.Drives(), base.ProgramDirectory()) {}

int FaultEnv::OpenForWrite(std::string_view system_path, WriteMode mode,
                           std::unique_ptr<WritableFile>* file) {
  std::unique_ptr<WritableFile> inner;
  if (int e = PosixEnv::OpenForWrite(system_path, mode, &inner)) return e;
  *file = std::make_unique<FailingFile>(std::move(inner), fail_after);
  return 0;
}

}  // namespace vk::testing
