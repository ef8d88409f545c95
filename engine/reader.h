// Reading a file and yielding its values (size, packed last-write time, CRC-32 and,
// on request, the MD5 digest). Two forms share the reading loop:
//  - LorvaneReader: the lister's fixed 128 KB buffer, failures on the console screen.
//  - ChecksumReader: the windowed program's one shared buffer, created on demand by
//    a keeper thread and released after an idle period; one file at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/entry_attributes.h"
#include "engine/values_record.h"
#include "platform/sync.h"

namespace vk {

class ReadableFile;
class Sha256;

struct PooledValues;

// Not a host error number: the file was written to while it was read, and again when it
// was read once more, so what was read is neither version. Told by a line of its own.
inline constexpr int kChangedWhileRead = -1000;

// A host error number in the form the system shows it: above 88 it is negated.
constexpr int ShownErrorNumber(int host_error) {
  return host_error > 88 ? -host_error : host_error;
}

// Fills up to `size` bytes of a file that held `opened_size` bytes at its opening, of
// which `before` are read. A read that comes back short before that size is continued,
// so the values never depend on how the host cut the reads; at the end of the file the
// block simply stays short. Returns 0 or the host error number; *n is what was filled.
[[nodiscard]] int ReadBlock(ReadableFile& file, uint8_t* buffer, size_t size, uint64_t before,
                            uint64_t opened_size, size_t* n);

// Where the windowed program's reader sends its one failure line. Called with the
// reader's lock held (lock order: reader lock before channel locks).
class FailureOutput {
 public:
  virtual ~FailureOutput() = default;
  // error_number is already in shown form (ShownErrorNumber).
  virtual void ReadFailed(std::string_view name, int error_number) = 0;
};

// A stop for a read in progress: when given, the reader looks at the event's post
// count before each buffer and, once it is posted, abandons the file. An abandoned
// file gives false like a failure but writes no failure line and leaves *values as it
// was; the caller that passed the stop tells the two apart by the event.
// So a stop never waits for the rest of a large file.

// The lister's reader. The buffer lives as long as the object.
class LorvaneReader {
 public:
  static constexpr uint32_t kBlockSize = 131072;

  LorvaneReader();
  LorvaneReader(const LorvaneReader&) = delete;
  LorvaneReader& operator=(const LorvaneReader&) = delete;

  // On success fills *values (and *true_size with the real 64-bit size). On failure
  // writes name + " Error " + E + "\r\n" to the console screen and returns false;
  // *values is left as it was.
  bool ReadFileValues(std::string_view name, bool withMd5, ValuesRecord* values,
                      uint64_t* true_size = nullptr, const EventSem* stop = nullptr);

  // Takes the values that a checksum pool worker read for `name` in this reader's
  // place: on failure writes the failure line as ReadFileValues would (none for a
  // file abandoned at a stop). True, with *values and *true_size filled, when the
  // result holds values.
  bool Deliver(std::string_view name, const PooledValues& result, bool withMd5,
               ValuesRecord* values, uint64_t* true_size);

 private:
  // ReadFileValues with `tries` reads of a file written to while it is read.
  bool Read(std::string_view name, bool withMd5, ValuesRecord* values, uint64_t* true_size,
            const EventSem* stop, int tries);
  void ReportFailure(std::string_view name, int error);

  std::unique_ptr<uint8_t[]> buffer_;
};

// How far the reading of one large file has come, for a window's status field. The
// checksum reader keeps one; the first reader (it or a pool worker given it) that opens a file of
// kLargeFile bytes or more while none is published publishes it; it then stores the
// bytes read after each block (one relaxed store) and withdraws it when the file is
// done. Smaller files cost nothing.
class ReadProgress {
 public:
  static constexpr uint64_t kLargeFile = uint64_t{16} << 20;
  struct Snapshot {
    uint32_t serial = 0;  // new for every published file; 0: none published now
    uint64_t size = 0;
    uint64_t done = 0;
  };

  // True when this reader publishes its file of `size` bytes now: it then calls
  // Advance and, at the end, Release.
  bool Claim(uint64_t size);
  void Advance(uint64_t done) { done_.store(done, std::memory_order_relaxed); }
  void Release();
  Snapshot Read() const;

 private:
  std::atomic<bool> claimed_{false};
  std::atomic<uint32_t> serial_{0};
  std::atomic<uint64_t> size_{0};
  std::atomic<uint64_t> done_{0};
};

// Publishes one file's progress for as long as it is held (ReadProgress::Claim); a
// moved-from hold, or one without a progress, publishes nothing.
class ProgressHold {
 public:
  ProgressHold() = default;
  ProgressHold(ReadProgress* progress, uint64_t size)
      : progress_(progress && progress->Claim(size) ? progress : nullptr) {}
  ProgressHold(ProgressHold&& other) noexcept : progress_(other.progress_) {
    other.progress_ = nullptr;
  }
  ProgressHold& operator=(ProgressHold&& other) noexcept {
    if (this != &other) {
      Reset();
      progress_ = other.progress_;
      other.progress_ = nullptr;
    }
    return *this;
  }
  ~ProgressHold() { Reset(); }
  void Advance(uint64_t done) {
    if (progress_) progress_->Advance(done);
  }
  void Reset() {
    if (progress_) progress_->Release();
    progress_ = nullptr;
  }

 private:
  ReadProgress* progress_ = nullptr;
};

// The windowed program's reader: one buffer for the process, one file at a time.
class ChecksumReader {
 public:
  static constexpr int kKeeperPeriodMs = 5000;
  static constexpr size_t kKeeperStackSize = 32 * 1024;

  // Block size from the machine's total physical memory (0 counts as plenty).
  static uint32_t ChooseReadBufferSize(uint64_t total_physical_memory);

  // The block size chosen from the machine's memory (Env::Get()).
  ChecksumReader();
  explicit ChecksumReader(uint32_t read_buffer_size, int keeper_period_ms = kKeeperPeriodMs);
  // Ends a running keeper at once (releasing the buffer) and waits for it.
  ~ChecksumReader();
  ChecksumReader(const ChecksumReader&) = delete;
  ChecksumReader& operator=(const ChecksumReader&) = delete;

  // The failure output to use from now on; null drops failure lines. The object must
  // outlive its use here.
  void SetFailureOutput(FailureOutput* output);

  // On success fills *values. On failure reports one line through the failure output
  // and returns false; *values is left as it was. Safe to call from any thread. With a
  // stop, a file abandoned for it gives false without a failure line (see above).
  // With extras, *attributes gets what the read found out besides the values (nothing
  // when the host could not tell it).
  bool ReadFileValues(std::string_view name, bool withMd5, ValuesRecord* values,
                      const EventSem* stop = nullptr, ReadExtras extras = {},
                      std::optional<EntryAttributes>* attributes = nullptr);

  // Takes the values that a checksum pool worker read for `name` in this reader's
  // place: counts the file's blocks and reports its failure (unless it was abandoned
  // for a stop) as ReadFileValues would; a file written to while it was read is read
  // once more here, with the same extras. True, with *values (and *attributes, if the
  // worker found them) filled, when there are values.
  bool Deliver(std::string_view name, const PooledValues& result, bool withMd5,
               ValuesRecord* values, const EventSem* stop = nullptr, ReadExtras extras = {},
               std::optional<EntryAttributes>* attributes = nullptr);

  uint32_t ReadBufferSize() const { return read_buffer_size_; }
  // The large file this reader, or a pool worker reading in its place, reads now.
  ReadProgress& Progress() { return progress_; }
  // 512-byte units of the files opened: (size div 512) + 1 each. Read and reset with
  // relaxed order (Start Scan stores 0).
  std::atomic<uint32_t>& BlockCounter() { return block_counter_; }
  // Held by a reader for one whole call and by the keeper while it frees the buffer.
  MutexSem& ReaderLock() RETURN_CAPABILITY(reader_lock_) { return reader_lock_; }
  EventSem& BufferReady() { return buffer_ready_; }
  EventSem& BufferUsed() { return buffer_used_; }

  // Program end: waits until the last keeper thread has ended by itself (up to two
  // keeper periods after the last read). Call without holding ReaderLock.
  void WaitForKeeper();
  // True while the read buffer exists.
  bool BufferPresent();

 private:
  // ReadFileValues with `tries` reads of a file written to while it is read.
  bool Read(std::string_view name, bool withMd5, ValuesRecord* values, const EventSem* stop,
            int tries, ReadExtras extras, std::optional<EntryAttributes>* attributes);
  void BufferKeeper();
  bool AllocateForWaitingReader();

  const uint32_t read_buffer_size_;
  const int keeper_period_ms_;
  std::atomic<FailureOutput*> failure_output_{nullptr};
  std::atomic<uint32_t> block_counter_{0};
  ReadProgress progress_;
  MutexSem reader_lock_;
  EventSem buffer_ready_;
  EventSem buffer_used_;
  EventSem closing_;  // posted by the destructor only: the keeper stops waiting
  // Set by the keeper for the reader that holds reader_lock_ and waits (see .cc).
  std::unique_ptr<uint8_t[]> read_buffer_ GUARDED_BY(reader_lock_);
  std::unique_ptr<Sha256> sha_ GUARDED_BY(reader_lock_);  // for reads that ask for it
  Thread keeper_thread_ GUARDED_BY(reader_lock_);
};

}  // namespace vk
