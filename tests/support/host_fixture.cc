/*
 * Puts a shared byte budget under the files an Env opens for writing or update, and builds the
 * temporary host that tests run on. A write passes through a wrapper to HostEnv::Consume, which
 * grants all or part of the bytes; the granted part goes to the real file and a shortfall becomes
 * ENOSPC. The wrappers keep a reference to their HostEnv, so files must be gone before the Env is
 * replaced, as AddDrive does. The remaining helpers fill drive databases and read tables back
 * through a Python script.
 */
#include "tests/support/host_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "database/drive_database.h"
#include "database/file_entry.h"
#include "platform/update_file.h"
#include "settings/national.h"

namespace vk::testing {

namespace {

class LimitedWritable final : public WritableFile {
 public:
  LimitedWritable(std::unique_ptr<WritableFile> real, HostEnv& env)
      : real_(std::move(real)), env_(env) {}
  int Write(const void* data, size_t n) override {
    size_t allowed = 0;
    const bool fits = env_.Consume(n, &allowed);
    if (allowed > 0) {
      // An error of the real file wins over ENOSPC, and the bytes already taken from the budget
      // are not given back.
      if (int e = real_->Write(data, allowed)) return e;
    }
    return fits ? 0 : ENOSPC;
  }
  int Flush() override { return real_->Flush(); }
  int Sync() override { return real_->Sync(); }
  int Close() override { return real_->Close(); }
  int SetOwnerAndMode(int64_t uid, int64_t gid, unsigned mode) override {
    return real_->SetOwnerAndMode(uid, gid, mode);
  }

 private:
  std::unique_ptr<WritableFile> real_;
  HostEnv& env_;
};

class LimitedUpdatable final : public UpdatableFile {
 public:
  LimitedUpdatable(std::unique_ptr<UpdatableFile> real, HostEnv& env)
      : real_(std::move(real)), env_(env) {}
  // Only bytes beyond the end of the file take room; rewriting bytes in place does not.
  int WriteAt(uint64_t offset, const void* data, size_t n) override {
    const uint64_t end = offset + n;
    // With size_ 100, a write of 30 bytes at offset 90 ends at 120 and needs room for 20. If 5 are
    // left, 15 bytes are written, size_ becomes 105 and the result is ENOSPC. A write that needs
    // no room asks for 0 bytes, which succeeds even on a full disk.
    size_t beyond = end > size_ ? static_cast<size_t>(end - std::max(offset, size_)) : 0;
    size_t allowed = 0;
    const bool fits = env_.Consume(beyond, &allowed);
    const size_t written = n - (beyond - allowed);
    if (written > 0) {
      if (int e = real_->WriteAt(offset, data, written)) return e;
    }
    size_ = std::max(size_, offset + written);
    return fits ? 0 : ENOSPC;
  }
  int ReadAt(uint64_t offset, void* data, size_t n, size_t* got) override {
    return real_->ReadAt(offset, data, n, got);
  }
  int Close() override { return real_->Close(); }

 private:
  std::unique_ptr<UpdatableFile> real_;
  HostEnv& env_;
  uint64_t size_ = 0;
};

}  // namespace

HostEnv::HostEnv(DriveMap drives, std::string program_directory)
    : FaultEnv(std::move(drives), std::move(program_directory)) {
  capture_output = true;
}

int HostEnv::OpenForWrite(std::string_view system_path, WriteMode mode,
                          std::unique_ptr<WritableFile>* file) {
  std::unique_ptr<WritableFile> real;
  if (int e = FaultEnv::OpenForWrite(system_path, mode, &real)) return e;
  *file = std::make_unique<LimitedWritable>(std::move(real), *this);
  return 0;
}

int HostEnv::OpenForUpdate(std::string_view system_path, std::unique_ptr<UpdatableFile>* file) {
  std::unique_ptr<UpdatableFile> real;
  // FaultEnv does not override this call, so it goes straight to PosixEnv.
  if (int e = PosixEnv::OpenForUpdate(system_path, &real)) return e;
  *file = std::make_unique<LimitedUpdatable>(std::move(real), *this);
  return 0;
}

// The lock makes the load and the store one step, so two writers can not spend the same bytes.
// With 10 left, a request for 16 gets 10, leaves 0 and returns false. A negative budget is never
// counted down.
bool HostEnv::Consume(size_t n, size_t* allowed) {
  std::lock_guard lock(disk_mutex_);
  const long left = disk_left.load();
  if (left < 0) {
    *allowed = n;
    return true;
  }
  *allowed = std::min(n, static_cast<size_t>(left));
  disk_left.store(left - static_cast<long>(*allowed));
  return *allowed == n;
}

void Failures::ReadFailed(std::string_view name, int error_number) {
  std::lock_guard lock(mutex_);
  lines_.push_back(std::string(name) + " " + std::to_string(error_number));
}

std::vector<std::string> Failures::Lines() {
  std::lock_guard lock(mutex_);
  return lines_;
}

HostFixture::HostFixture() {
  MakeDirs(dir_ / "c");
  MakeDirs(Home());
  MakeDirs(dir_ / "run");
  drives_.Set('C', dir_ / "c");
  // Copied before setenv, which may invalidate the pointer that getenv gave.
  if (const char* old = std::getenv("XDG_RUNTIME_DIR")) old_runtime_ = old;
  setenv("XDG_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
  SetNational(NationalSettings{});
  Install();
  reader_.SetFailureOutput(&failures_);
}

HostFixture::~HostFixture() {
  reader_.SetFailureOutput(nullptr);
  scoped_.reset();
  // The optional tells a variable that was unset from one that was set but empty.
  if (old_runtime_) {
    setenv("XDG_RUNTIME_DIR", old_runtime_->c_str(), 1);
  } else {
    unsetenv("XDG_RUNTIME_DIR");
  }
}

// The old install refers to the old Env, so it goes before env_ is replaced. The new Env starts
// without rules and with no disk limit: call AddDrive before setting anything on env().
void HostFixture::Install() {
  scoped_.reset();
  env_ = std::make_unique<HostEnv>(drives_, Home() + "/");
  scoped_ = std::make_unique<ScopedEnv>(env_.get());
}

void HostFixture::AddDrive(char letter) {
  // The letter must be upper case: 'D' gives the directory "d", while a lower-case letter would
  // land outside the alphabet.
  const std::string root = dir_ / std::string(1, static_cast<char>(letter - 'A' + 'a'));
  MakeDirs(root);
  drives_.Set(letter, root);
  Install();
}

void HostFixture::MakeFile(std::string_view name, std::string_view contents, int year, int month,
                           int day, int hour, int minute) {
  const std::string host = Host(name);
  WriteFile(host, contents);
  // The date is set last, because writing the contents changes it.
  SetMTime(host, year, month, day, hour, minute, 0);
}

void HostFixture::Accept(const std::vector<std::string>& names, bool use_md5) {
  for (const std::string& name : names) {
    // Each name loads and saves the database of its own first letter, so the names may be on
    // different drives, but none may be empty.
    DriveDatabase db(name[0], {.use_md5 = use_md5});
    EXPECT_TRUE(db.Load());
    FileEntry* entry = db.FindOrAdd(name);
    entry->ComputeCurrent(reader_, nullptr, {.attributes = true});
    EXPECT_TRUE(entry->AcceptCurrent());
    EXPECT_TRUE(db.Save());
  }
}

void HostFixture::Store(const std::vector<std::string>& names, const ValuesRecord& values) {
  // The first name picks the database for the whole list; at() throws on an empty list.
  DriveDatabase db(names.at(0)[0]);
  EXPECT_TRUE(db.Load());
  for (const std::string& name : names) db.FindOrAdd(name)->SetSaved(values);
  EXPECT_TRUE(db.Save());
}

ValuesRecord MakeValues(uint32_t file_time, int32_t size, uint32_t crc, uint8_t md5_fill) {
  ValuesRecord v;
  v.FileTime = file_time;
  v.FileSize = size;
  v.Crc32 = crc;
  for (uint8_t& b : v.Md5) b = md5_fill;
  return v;
}

std::string DbfPython() {
  for (const char* candidate : {"/usr/bin/python3", "python3"}) {
    // Exit status 0 shows both that the interpreter runs and that it finds the module; the first
    // candidate to pass wins.
    const std::string probe = std::string(candidate) + " -c 'import dbfread' >/dev/null 2>&1";
    if (std::system(probe.c_str()) == 0) return candidate;
  }
  return {};
}

std::string ReadDbf(const std::string& python, const std::string& host_path) {
  const std::string script = host_path + ".read.py";
  WriteFile(script,
            "import sys, dbfread\n"
            "t = dbfread.DBF(sys.argv[1], encoding='latin-1')\n"
            "print('fields', ' '.join('%s/%s/%d' % (f.name, f.type, f.length) for f in t.fields))\n"
            "print('count', len(t))\n"
            "for r in t:\n"
            "    print('row', '|'.join(str(v) for v in r.values()))\n");
  // Python's error output joins the result, so a failed read shows up in the returned text. The
  // paths stand in single quotes and must not contain one.
  const std::string command = python + " '" + script + "' '" + host_path + "' 2>&1";
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
  }
  std::remove(script.c_str());
  return out;
}

}  // namespace vk::testing
