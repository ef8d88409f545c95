#include "engine/reader.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <utility>

#include "engine/crc32.h"
#include "engine/file_read.h"
#include "engine/sha256.h"
#include "md5/md5.h"
#include "platform/case_map.h"
#include "platform/env.h"

namespace vk {

namespace {

// What the windowed program's reader adds to the shared reading loop.
struct ReadHooks {
  EventSem* buffer_used = nullptr;                       // posted before every block read
  std::atomic<uint32_t>* block_counter = nullptr;        // 512-byte units of opened files
  const EventSem* stop = nullptr;                        // posted: abandon the file
  ReadProgress* progress = nullptr;                      // a large file is published here
  ReadExtras extras;                                     // asked for besides the values
  Sha256* sha = nullptr;                                 // the digest to use (extras.sha256)
  std::optional<EntryAttributes>* attributes = nullptr;  // where they go (with extras)
};

// ReadValues' result for a file abandoned at a stop; host error numbers are positive.
constexpr int kStopped = -1;

}  // namespace

int ReadBlock(ReadableFile& file, uint8_t* buffer, size_t size, uint64_t before,
              uint64_t opened_size, size_t* n) {
  *n = 0;
  while (*n < size) {
    size_t got = 0;
    if (int error = file.Read(buffer + *n, size - *n, &got); error != 0) return error;
    if (got == 0) break;
    *n += got;
    if (before + *n >= opened_size) break;
  }
  return 0;
}

bool ReadProgress::Claim(uint64_t size) {
  if (size < kLargeFile) return false;
  bool expected = false;
  if (!claimed_.compare_exchange_strong(expected, true, std::memory_order_acquire)) return false;
  done_.store(0, std::memory_order_relaxed);
  size_.store(size, std::memory_order_relaxed);
  serial_.store(serial_.load(std::memory_order_relaxed) % 0xFFFFFFFEu + 1,
                std::memory_order_release);
  return true;
}

void ReadProgress::Release() {
  size_.store(0, std::memory_order_relaxed);
  claimed_.store(false, std::memory_order_release);
}

ReadProgress::Snapshot ReadProgress::Read() const {
  Snapshot s;
  s.serial = serial_.load(std::memory_order_acquire);
  s.size = size_.load(std::memory_order_relaxed);
  s.done = done_.load(std::memory_order_relaxed);
  if (s.size == 0) s.serial = 0;
  return s;
}

namespace {

// Reads the whole file through the buffer once. Returns 0 or the host error number; on
// failure *values is untouched.
int ReadValuesOnce(std::string_view name, bool withMd5, uint8_t* buffer, uint32_t block_size,
                   const ReadHooks& hooks, ValuesRecord* values, uint64_t* true_size) {
  std::unique_ptr<ReadableFile> file;
  if (int error = Env::Get().OpenForRead(name, &file); error != 0) return error;
  if (!file) return EIO;

  ValuesRecord record;
  record.RecordSize = kValuesRecordSize;
  record.FileTime = file->PackedTime();
  const uint64_t size = file->Size();
  record.FileSize = static_cast<int32_t>(static_cast<uint32_t>(size));
  if (hooks.block_counter)
    hooks.block_counter->fetch_add(static_cast<uint32_t>(size / 512 + 1),
                                   std::memory_order_relaxed);

  ProgressHold progress(hooks.progress, size);
  alignas(8) unsigned char context[kMd5ContextSize];
  if (withMd5) MD5INIT(context);
  Sha256* const sha = hooks.extras.sha256 ? hooks.sha : nullptr;
  if (sha) sha->Reset();
  uint32_t crc = kCrc32Initial;
  uint64_t total = 0;
  size_t n = 0;
  do {
    if (hooks.stop && hooks.stop->PostCount() != 0) {
      // The rate counts what was read, not the part of the file left behind.
      if (hooks.block_counter && size > total)
        hooks.block_counter->fetch_sub(static_cast<uint32_t>((size - total) / 512),
                                       std::memory_order_relaxed);
      return kStopped;
    }
    if (hooks.buffer_used) hooks.buffer_used->Post();
    if (int error = ReadBlock(*file, buffer, block_size, total, size, &n); error != 0) return error;
    total += n;
    progress.Advance(total);
    // A file whose length is a multiple of the block ends with a read of 0 bytes;
    // it goes through both updates like any other block.
    crc = Crc32Update(crc, buffer, static_cast<uint32_t>(n));
    if (withMd5) MD5UPDATE(context, buffer, static_cast<uint32_t>(n));
    if (sha) sha->Update(buffer, n);
  } while (n == block_size);
  if (file->ChangedSinceOpen()) return kChangedWhileRead;
  EntryAttributes attributes;
  const bool has_attributes = hooks.extras.attributes && file->Attributes(&attributes.file);
  if (has_attributes && sha) {
    if (!sha->ok()) return ENOMEM;
    attributes.sha256 = sha->Final();
    attributes.has_sha256 = true;
  }
  if (int error = file->Close(); error != 0) return error;
  if (hooks.attributes) {
    if (has_attributes)
      *hooks.attributes = std::move(attributes);
    else
      hooks.attributes->reset();
  }

  record.Crc32 = crc ^ 0xFFFFFFFFu;
  if (withMd5) MD5FINAL(record.Md5, context);
  *values = record;
  if (true_size) *true_size = size;
  return 0;
}

// A file read again when it was written to while it was read. A worker of the pool
// has read it once already, so its result is taken here with one try.
constexpr int kReadTries = 2;

// Reads the whole file, up to `tries` times while it changes during the read; one that
// still moves gives kChangedWhileRead.
int ReadValues(std::string_view name, bool withMd5, uint8_t* buffer, uint32_t block_size,
               const ReadHooks& hooks, ValuesRecord* values, uint64_t* true_size, int tries) {
  int error = kChangedWhileRead;
  for (int i = 0; i < tries && error == kChangedWhileRead; ++i)
    error = ReadValuesOnce(name, withMd5, buffer, block_size, hooks, values, true_size);
  return error;
}

}  // namespace

// ---- the lister's reader ----

LorvaneReader::LorvaneReader() : buffer_(std::make_unique_for_overwrite<uint8_t[]>(kBlockSize)) {}

bool LorvaneReader::ReadFileValues(std::string_view name, bool withMd5, ValuesRecord* values,
                                   uint64_t* true_size, const EventSem* stop) {
  return Read(name, withMd5, values, true_size, stop, kReadTries);
}

bool LorvaneReader::Read(std::string_view name, bool withMd5, ValuesRecord* values,
                         uint64_t* true_size, const EventSem* stop, int tries) {
  ReadHooks hooks;
  hooks.stop = stop;
  const int error =
      ReadValues(name, withMd5, buffer_.get(), kBlockSize, hooks, values, true_size, tries);
  if (error == 0) return true;
  if (error == kStopped) return false;
  ReportFailure(name, error);
  return false;
}

bool LorvaneReader::Deliver(std::string_view name, const PooledValues& result, bool withMd5,
                            ValuesRecord* values, uint64_t* true_size) {
  if (result.abandoned) return false;
  // Written to while the worker read it: read once more here.
  if (result.error == kChangedWhileRead) return Read(name, withMd5, values, true_size, nullptr, 1);
  if (result.error != 0) {
    ReportFailure(name, result.error);
    return false;
  }
  *values = result.values;
  *true_size = result.size;
  return true;
}

void LorvaneReader::ReportFailure(std::string_view name, int error) {
  // The console shows the name as every text line does: no control byte gets through.
  std::string line = ShownName(name);
  if (error == kChangedWhileRead) {
    line += " changed while it was read.";
  } else {
    line += " Error ";
    line += std::to_string(ShownErrorNumber(error));
  }
  line += "\r\n";
  Env::Get().WriteConsole(line);
}

// ---- the windowed program's reader ----

uint32_t ChecksumReader::ChooseReadBufferSize(uint64_t total_physical_memory) {
  constexpr uint64_t kMB = 1048576;
  if (total_physical_memory == 0) return 1048576;
  if (total_physical_memory <= 5 * kMB) return 131072;
  if (total_physical_memory <= 8 * kMB) return 262144;
  if (total_physical_memory <= 16 * kMB) return 524288;
  return 1048576;
}

ChecksumReader::ChecksumReader()
    : ChecksumReader(ChooseReadBufferSize(Env::Get().TotalPhysicalMemory())) {}

ChecksumReader::ChecksumReader(uint32_t read_buffer_size, int keeper_period_ms)
    : read_buffer_size_(std::max<uint32_t>(read_buffer_size, 1)),  // a block of 0 would never end
      keeper_period_ms_(keeper_period_ms) {}

ChecksumReader::~ChecksumReader() {
  closing_.Post();
  WaitForKeeper();
}

void ChecksumReader::SetFailureOutput(FailureOutput* output) {
  failure_output_.store(output, std::memory_order_release);
}

bool ChecksumReader::ReadFileValues(std::string_view name, bool withMd5, ValuesRecord* values,
                                    const EventSem* stop, ReadExtras extras,
                                    std::optional<EntryAttributes>* attributes) {
  return Read(name, withMd5, values, stop, kReadTries, extras, attributes);
}

bool ChecksumReader::Read(std::string_view name, bool withMd5, ValuesRecord* values,
                          const EventSem* stop, int tries, ReadExtras extras,
                          std::optional<EntryAttributes>* attributes) {
  if (attributes) attributes->reset();
  MutexGuard lock(reader_lock_);
  int error = 0;
  if (!read_buffer_) {
    // The last keeper, if any, has released the buffer and is ending.
    if (keeper_thread_.Joinable()) keeper_thread_.Join();
    buffer_ready_.Reset();
    if (keeper_thread_.Start([this] { BufferKeeper(); }, kKeeperStackSize)) {
      // The keeper allocates without the lock, which this thread keeps meanwhile.
      buffer_ready_.Wait();
      if (!read_buffer_) error = ENOMEM;
    } else {
      error = EAGAIN;
    }
  }
  // Made once, as the buffer is, and kept: a digest's set-up is no cost of every file.
  if (error == 0 && extras.sha256 && !sha_) sha_ = std::make_unique<Sha256>();
  if (error == 0) {
    error = ReadValues(
        name, withMd5, read_buffer_.get(), read_buffer_size_,
        ReadHooks{&buffer_used_, &block_counter_, stop, &progress_, extras, sha_.get(), attributes},
        values, nullptr, tries);
  }
  if (error == 0) return true;
  if (error == kStopped) return false;
  if (FailureOutput* output = failure_output_.load(std::memory_order_acquire))
    output->ReadFailed(name, ShownErrorNumber(error));
  return false;
}

// The reader that started the keeper holds the lock and waits for BufferReady, so
// setting the buffer here cannot interleave with a read: the lock is held, though by
// that reader, not by this thread.
bool ChecksumReader::AllocateForWaitingReader() NO_THREAD_SAFETY_ANALYSIS {
  read_buffer_.reset(new (std::nothrow) uint8_t[read_buffer_size_]);
  return read_buffer_ != nullptr;
}

void ChecksumReader::BufferKeeper() {
  const bool allocated = AllocateForWaitingReader();
  buffer_ready_.Post();
  if (!allocated) return;

  SetIdlePriority();
  do {
    buffer_used_.Reset();
    if (closing_.Wait(keeper_period_ms_)) break;
  } while (buffer_used_.PostCount() != 0);

  MutexGuard lock(reader_lock_);  // a file being read finishes first
  read_buffer_.reset();
}

void ChecksumReader::WaitForKeeper() {
  Thread keeper;
  {
    MutexGuard lock(reader_lock_);
    keeper = std::move(keeper_thread_);
  }
  if (keeper.Joinable()) keeper.Join();
}

bool ChecksumReader::BufferPresent() {
  MutexGuard lock(reader_lock_);
  return read_buffer_ != nullptr;
}

bool ChecksumReader::Deliver(std::string_view name, const PooledValues& result, bool withMd5,
                             ValuesRecord* values, const EventSem* stop, ReadExtras extras,
                             std::optional<EntryAttributes>* attributes) {
  block_counter_.fetch_add(result.units, std::memory_order_relaxed);
  if (attributes) attributes->reset();
  if (result.abandoned) return false;
  // Written to while the worker read it: read once more here.
  if (result.error == kChangedWhileRead)
    return Read(name, withMd5, values, stop, 1, extras, attributes);
  if (result.error == 0) {
    *values = result.values;
    if (attributes && result.has_attributes) *attributes = result.attributes;
    return true;
  }
  if (FailureOutput* output = failure_output_.load(std::memory_order_acquire))
    output->ReadFailed(name, ShownErrorNumber(result.error));
  return false;
}

}  // namespace vk
