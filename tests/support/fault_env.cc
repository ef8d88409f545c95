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
  int SetOwnerAndMode(int64_t uid, int64_t gid, unsigned mode) override {
    return inner_->SetOwnerAndMode(uid, gid, mode);
  }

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
      : inner_(std::move(inner)),
        env_(env),
        path_(std::move(path)),
        rule_(rule),
        budget_(rule.read_error_at) {
    const int now = ++env_->open_now;
    int most = env_->most_open.load();
    while (now > most && !env_->most_open.compare_exchange_weak(most, now)) {
    }
  }
  ~ReadFile() override { --env_->open_now; }
  int Read(void* buffer, size_t n, size_t* got) override {
    *got = 0;
    if (const int e = env_->BeforeRead(path_, env_->reads++); e != 0) return e;
    if (budget_ == 0) return rule_.read_error;
    if (budget_ > 0) n = std::min(n, static_cast<size_t>(budget_));
    if (env_->max_read) n = std::min(n, env_->max_read);
    const int e = inner_->Read(buffer, n, got);
    if (budget_ > 0) budget_ -= static_cast<long>(*got);
    return e;
  }
  uint64_t Size() const override {
    return rule_.claimed_size >= 0 ? static_cast<uint64_t>(rule_.claimed_size) : inner_->Size();
  }
  uint32_t PackedTime() const override { return inner_->PackedTime(); }
  bool Attributes(FileAttributes* attributes) override { return inner_->Attributes(attributes); }
  int Close() override {
    const int e = inner_->Close();
    return rule_.close_error != 0 ? rule_.close_error : e;
  }

 private:
  std::unique_ptr<ReadableFile> inner_;
  FaultEnv* env_;
  std::string path_;
  const Rule rule_;
  long budget_;
};

// Standard output kept in the Env. What is written goes over at each flush in one
// piece, as a real standard output would show it beside other writers.
class FaultEnv::OutputFile : public WritableFile {
 public:
  explicit OutputFile(FaultEnv* env) : env_(env) {}
  ~OutputFile() override { (void)Flush(); }
  int Write(const void* data, size_t n) override {
    {
      const std::lock_guard lock(env_->mutex_);
      if (env_->stdout_.size() + pending_.size() + n > env_->output_limit) return ENOSPC;
    }
    pending_.append(static_cast<const char*>(data), n);
    return 0;
  }
  int Flush() override {
    const std::lock_guard lock(env_->mutex_);
    env_->stdout_ += pending_;
    pending_.clear();
    return 0;
  }
  int Sync() override { return Flush(); }
  int Close() override { return Flush(); }

 private:
  FaultEnv* env_;
  std::string pending_;
};

FaultEnv::FaultEnv(const Env& base) : PosixEnv(base.Drives(), base.ProgramDirectory()) {}

FaultEnv::FaultEnv(DriveMap drives, std::string program_directory)
    : PosixEnv(std::move(drives), std::move(program_directory)) {}

FaultEnv::Rule& FaultEnv::For(std::string_view system_path) {
  const std::lock_guard lock(mutex_);
  return rules_[std::string(system_path)];
}

void FaultEnv::Clear() {
  const std::lock_guard lock(mutex_);
  rules_.clear();
}

FaultEnv::Rule FaultEnv::RuleOf(std::string_view system_path, bool opening) {
  const std::lock_guard lock(mutex_);
  auto it = rules_.find(std::string(system_path));
  if (it == rules_.end()) it = rules_.find(std::string());
  if (it == rules_.end()) return Rule{};
  Rule& rule = it->second;
  const Rule copy = rule;
  if (opening && rule.open_error != 0 && rule.open_error_times > 0 && --rule.open_error_times == 0)
    rule.open_error = 0;
  return copy;
}

int FaultEnv::OpenForRead(std::string_view system_path, std::unique_ptr<ReadableFile>* file) {
  ++opens;
  const Rule rule = RuleOf(system_path, true);
  if (rule.open_error != 0 && rule.open_error_times != 0) {
    file->reset();
    return rule.open_error;
  }
  if (int e = PosixEnv::OpenForRead(system_path, file); e != 0) return e;
  *file = std::make_unique<ReadFile>(std::move(*file), this, std::string(system_path), rule);
  return 0;
}

int FaultEnv::OpenForWrite(std::string_view system_path, WriteMode mode,
                           std::unique_ptr<WritableFile>* file) {
  const Rule rule = RuleOf(system_path);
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

std::unique_ptr<WritableFile> FaultEnv::StandardOutput() {
  if (!capture_output) return PosixEnv::StandardOutput();
  return std::make_unique<OutputFile>(this);
}

void FaultEnv::WriteConsole(std::string_view text) {
  if (!capture_output) return PosixEnv::WriteConsole(text);
  const std::lock_guard lock(mutex_);
  console_.append(text);
}

std::string FaultEnv::Stdout() {
  const std::lock_guard lock(mutex_);
  return stdout_;
}

std::string FaultEnv::Console() {
  const std::lock_guard lock(mutex_);
  return console_;
}

void FaultEnv::ClearOutput() {
  const std::lock_guard lock(mutex_);
  stdout_.clear();
  console_.clear();
}

}  // namespace vk::testing
