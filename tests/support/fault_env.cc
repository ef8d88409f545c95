#include "tests/support/fault_env.h"

#include <algorithm>

namespace vk::testing {

namespace {

class FailingWriteFile : public WritableFile {
 public:
  FailingWriteFile(std::unique_ptr<WritableFile> inner, long budget)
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

}  // namespace

// Every file opened for reading: counted while open, read in pieces when asked, failing
// at its rule's byte.
class FaultEnv::ReadFile : public ReadableFile {
 public:
  ReadFile(std::unique_ptr<ReadableFile> inner, FaultEnv* env, std::string path, const Rule& rule)
      : inner_(std::move(inner)), env_(env), path_(std::move(path)), budget_(rule.read_error_at),
        error_(rule.read_error) {
    const int now = ++env_->open_now;
    int most = env_->most_open.load();
    while (now > most && !env_->most_open.compare_exchange_weak(most, now)) {
    }
  }
  ~ReadFile() override { --env_->open_now; }
  int Read(void* buffer, size_t n, size_t* got) override {
    *got = 0;
    env_->BeforeRead(path_);
    if (budget_ == 0) return error_;
    if (budget_ > 0) n = std::min(n, static_cast<size_t>(budget_));
    if (env_->max_read) n = std::min(n, env_->max_read);
    const int e = inner_->Read(buffer, n, got);
    if (budget_ > 0) budget_ -= static_cast<long>(*got);
    return e;
  }
  uint64_t Size() const override { return inner_->Size(); }
  uint32_t PackedTime() const override { return inner_->PackedTime(); }
  int Close() override { return inner_->Close(); }

 private:
  std::unique_ptr<ReadableFile> inner_;
  FaultEnv* env_;
  std::string path_;
  long budget_;
  int error_;
};

FaultEnv::FaultEnv(const Env& base) : PosixEnv(base.Drives(), base.ProgramDirectory()) {}

const FaultEnv::Rule& FaultEnv::RuleOf(std::string_view system_path) const {
  static const Rule kNone;
  if (auto it = rules_.find(std::string(system_path)); it != rules_.end()) return it->second;
  if (auto it = rules_.find(std::string()); it != rules_.end()) return it->second;
  return kNone;
}

int FaultEnv::OpenForRead(std::string_view system_path, std::unique_ptr<ReadableFile>* file) {
  const Rule& rule = RuleOf(system_path);
  if (rule.open_error != 0) {
    file->reset();
    return rule.open_error;
  }
  if (int e = PosixEnv::OpenForRead(system_path, file); e != 0) return e;
  *file = std::make_unique<ReadFile>(std::move(*file), this, std::string(system_path), rule);
  return 0;
}

int FaultEnv::OpenForWrite(std::string_view system_path, WriteMode mode,
                           std::unique_ptr<WritableFile>* file) {
  const Rule& rule = RuleOf(system_path);
  if (rule.create_error != 0) {
    file->reset();
    return rule.create_error;
  }
  if (int e = PosixEnv::OpenForWrite(system_path, mode, file); e != 0 || rule.write_error_after < 0)
    return e;
  *file = std::make_unique<FailingWriteFile>(std::move(*file), rule.write_error_after);
  return 0;
}

int FaultEnv::RenameFile(std::string_view from, std::string_view to) {
  if (const int e = RuleOf(to).rename_error; e != 0) return e;
  return PosixEnv::RenameFile(from, to);
}

}  // namespace vk::testing
