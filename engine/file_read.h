// One file read into its values on one thread: open it, read it a block at a time with
// the CRC-32 over each block, carry its MD5 digest between whole 64-byte blocks, finish.
// It takes no lock and starts no thread; whoever drives it decides when its digest moves
// on (alone, side by side with other files' digests in vector lanes, or on another
// thread from blocks read with ReadInto), and when to give it up for a stop.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "engine/entry_attributes.h"
#include "engine/reader.h"
#include "engine/sha256.h"
#include "engine/shared_reads.h"
#include "engine/values_record.h"
#include "md5/md5_lanes.h"

namespace vk {

class ReadableFile;

// What reading one file found out.
struct PooledValues {
  int error = 0;           // 0, or the host error number of the open, a read or the close
  bool abandoned = false;  // given up at a stop while it was read: nothing was found out
  uint32_t units = 0;      // 512-byte units for the block counter, as the reader counts them
  uint64_t size = 0;       // the true size at the opening (error 0)
  ValuesRecord values;     // error 0 and not abandoned
  // With values, when asked for (ReadExtras) and the host could tell them.
  bool has_attributes = false;
  EntryAttributes attributes;  // its sha256 when asked for
};

class FileRead {
 public:
  // The block read into the file's own buffer. Small enough that many files share a
  // worker's cache, large enough that a read call is rare against the digest's work.
  static constexpr uint32_t kBlock = 64 * 1024;

  FileRead();
  ~FileRead();
  FileRead(FileRead&&) noexcept;
  FileRead& operator=(FileRead&&) noexcept;

  // Opens the file and begins its values. False when it can not be read at all; the
  // result is then complete. The buffer is kept from one file to the next. A large file
  // is published on progress, if given.
  bool Open(std::string_view name, bool with_md5, ReadProgress* progress = nullptr,
            ReadExtras extras = {});
  bool with_md5() const { return with_md5_; }
  // After a successful Open: which file the name reached, when the host tells it.
  const FileIdentity* identity() const { return has_identity_ ? &identity_ : nullptr; }
  uint32_t packed_time() const { return record_.FileTime; }
  // Between a successful Open and the result.
  bool reading() const { return file_ != nullptr; }
  uint64_t size() const { return size_; }
  uint64_t left() const { return size_ - total_; }

  // The next block into the buffer, with its CRC. Call when NeedsRead. False on a read
  // error: the result is then complete.
  bool ReadNext();
  // The buffer is digested as far as it can be before the end, and the file goes on.
  bool NeedsRead() const { return !last_ && digested_ == Digestible(); }
  // The last block is read: the file ends in the buffer.
  bool AllRead() const { return last_; }
  // Everything read is digested up to the file's last partial 64-byte block: Finish.
  bool AtEnd() const { return last_ && digested_ == Digestible(); }

  // The digest's side: the whole 64-byte blocks of the buffer not yet in the digest.
  size_t ReadyBlocks() const { return (Digestible() - digested_) / kMd5BlockSize; }
  const uint8_t* ReadyData() const { return buffer_.get() + digested_; }
  Md5Lane* digest() { return &md5_; }
  // `blocks` of the ready ones went into digest().
  void Digested(size_t blocks) { digested_ += blocks * kMd5BlockSize; }
  // The ready blocks into the digest here, with the one-lane form.
  void DigestReady();

  // For a digest on another thread: the next `size` bytes (a multiple of 64) into
  // `block`, with their CRC; *n is what was read. A block shorter than `size` is the
  // file's last: hand it to EndWith. False on a read error (the result is complete).
  bool ReadInto(uint8_t* block, size_t size, size_t* n);
  // The file's last block, n bytes read by ReadInto, goes into the digest (whose other
  // blocks must all be in it by now); then AtEnd.
  void EndWith(const uint8_t* block, size_t n);

  // The end of a file that is AtEnd: written to while it was read (kChangedWhileRead),
  // a failed close, or its values.
  void Finish();
  // Given up at a stop: counts only the units read.
  void Abandon();
  // Instead of reading a file just opened, another name's read of it: its content's
  // values, with what this name and its opening tell (a link, the attributes). False,
  // with nothing done, when that read lacks what this one is asked for (a SHA-256 it
  // could not give); the file is then read as usual.
  bool TakeShared(const SharedContent& content);
  // The content of a result with values, for the file's other names.
  SharedContent Content() const;

  // Complete once Open, ReadNext or ReadInto failed, or after Finish or Abandon.
  const PooledValues& result() const { return result_; }

  // The whole file on this thread, its digest alone; given up before any block for
  // which stopped() is true.
  static PooledValues ReadWhole(std::string_view name, bool with_md5,
                                const std::function<bool()>& stopped = {}, ReadExtras extras = {});

 private:
  // The bytes of the buffer the digest can take now: all of a full block, the whole
  // 64-byte blocks of the last one (the rest goes to the digest's end).
  size_t Digestible() const {
    if (!with_md5_) return filled_;
    return last_ ? filled_ - filled_ % kMd5BlockSize : filled_;
  }
  void Fail(int error);
  // The end of a read with these values: the attributes (read through the open file),
  // the SHA-256 (given, or null for this read's own), the close.
  void Conclude(const ValuesRecord& values, const std::array<uint8_t, 32>* sha256);
  void Complete(PooledValues result);

  std::unique_ptr<ReadableFile> file_;
  std::unique_ptr<uint8_t[]> buffer_;  // kBlock bytes, kept from file to file
  bool with_md5_ = false;
  uint64_t size_ = 0;   // at the opening
  uint64_t total_ = 0;  // bytes read so far
  uint32_t crc_ = 0;
  Md5Lane md5_{};
  ValuesRecord record_;
  uint32_t units_ = 0;
  size_t filled_ = 0;      // bytes of the last read in buffer_
  size_t digested_ = 0;    // of them, in the digest
  bool last_ = false;      // the last read is in buffer_: the file ends there
  ProgressHold progress_;  // a large file's progress, published while it is read
  ReadExtras extras_;
  FileIdentity identity_;
  bool has_identity_ = false;
  std::unique_ptr<Sha256> sha_;  // made at the first file that asks for it, then kept
  PooledValues result_;
};

}  // namespace vk
