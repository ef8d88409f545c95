#include "engine/file_read.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <utility>

#include "engine/crc32.h"
#include "engine/reader.h"
#include "platform/env.h"

namespace vk {

FileRead::FileRead() = default;
FileRead::~FileRead() = default;
FileRead::FileRead(FileRead&&) noexcept = default;
FileRead& FileRead::operator=(FileRead&&) noexcept = default;

bool FileRead::Open(std::string_view name, bool with_md5, ReadProgress* progress,
                    ReadExtras extras) {
  with_md5_ = with_md5;
  extras_ = extras;
  result_ = PooledValues{};
  file_.reset();
  has_identity_ = false;
  std::unique_ptr<ReadableFile> file;
  if (int error = Env::Get().OpenForRead(name, &file); error != 0) {
    Fail(error);
    return false;
  }
  if (!file) {
    Fail(EIO);
    return false;
  }
  if (!buffer_) {
    // Out of memory the file can not be read; that is told like any read that failed.
    buffer_.reset(new (std::nothrow) uint8_t[kBlock]);
    if (!buffer_) {
      Fail(ENOMEM);
      return false;
    }
  }
  file_ = std::move(file);
  has_identity_ = file_->Identity(&identity_);
  size_ = file_->Size();
  total_ = 0;
  progress_ = ProgressHold(progress, size_);
  units_ = static_cast<uint32_t>(size_ / 512 + 1);
  record_ = ValuesRecord{};
  record_.RecordSize = kValuesRecordSize;
  record_.FileTime = file_->PackedTime();
  record_.FileSize = static_cast<int32_t>(static_cast<uint32_t>(size_));
  crc_ = kCrc32Initial;
  if (with_md5_) Md5LaneInit(&md5_);
  if (extras_.sha256) {
    if (sha_)
      sha_->Reset();
    else
      sha_ = std::make_unique<Sha256>();
  }
  filled_ = digested_ = 0;
  last_ = false;
  return true;
}

bool FileRead::ReadNext() {
  size_t n = 0;
  if (int error = ReadBlock(*file_, buffer_.get(), kBlock, total_, size_, &n); error != 0) {
    Fail(error);
    return false;
  }
  total_ += n;
  progress_.Advance(total_);
  // A file whose length is a multiple of the block ends with a read of 0 bytes.
  crc_ = Crc32Update(crc_, buffer_.get(), static_cast<uint32_t>(n));
  if (extras_.sha256) sha_->Update(buffer_.get(), n);
  filled_ = n;
  digested_ = with_md5_ ? 0 : n;  // the CRC alone has all of it
  last_ = n != kBlock;
  return true;
}

void FileRead::DigestReady() {
  const size_t blocks = ReadyBlocks();
  if (blocks == 0) return;
  Md5Lane* lanes[] = {&md5_};
  const uint8_t* data[] = {ReadyData()};
  // A digest alone is faster in the scalar form than in one lane of a vector.
  Md5LanesUpdate(Md5LanesForm::kScalar, lanes, data, 1, blocks);
  Digested(blocks);
}

bool FileRead::ReadInto(uint8_t* block, size_t size, size_t* n) {
  if (int error = ReadBlock(*file_, block, size, total_, size_, n); error != 0) {
    Fail(error);
    return false;
  }
  total_ += *n;
  progress_.Advance(total_);
  crc_ = Crc32Update(crc_, block, static_cast<uint32_t>(*n));
  if (extras_.sha256) sha_->Update(block, *n);
  return true;
}

void FileRead::EndWith(const uint8_t* block, size_t n) {
  // The whole 64-byte blocks go into the digest here, the rest into the buffer for the
  // digest's end.
  const size_t whole = n - n % kMd5BlockSize;
  if (with_md5_ && whole > 0) {
    Md5Lane* lanes[] = {&md5_};
    const uint8_t* data[] = {block};
    Md5LanesUpdate(Md5LanesForm::kScalar, lanes, data, 1, whole / kMd5BlockSize);
  }
  std::copy(block + whole, block + n, buffer_.get());
  filled_ = n - whole;
  digested_ = with_md5_ ? 0 : filled_;
  last_ = true;
}

void FileRead::Finish() {
  // Written to while it was read: the consumer reads it once more.
  if (file_->ChangedSinceOpen()) {
    PooledValues r;
    r.error = kChangedWhileRead;
    r.units = units_;
    return Complete(r);
  }
  record_.Crc32 = crc_ ^ 0xFFFFFFFFu;
  if (with_md5_) Md5LaneFinal(md5_, buffer_.get() + digested_, filled_ - digested_, record_.Md5);
  Conclude(record_, nullptr);
}

bool FileRead::TakeShared(const SharedContent& content) {
  if (extras_.sha256 && !content.has_sha256) return false;
  // What belongs to the name and the file's attributes come from this opening, as its
  // own read would have found them at its end.
  Conclude(content.values, &content.sha256);
  return true;
}

void FileRead::Conclude(const ValuesRecord& values, const std::array<uint8_t, 32>* sha256) {
  PooledValues r;
  // Asked of the file while it is open: its capabilities are read through it.
  if (extras_.attributes) r.has_attributes = file_->Attributes(&r.attributes.file);
  // The SHA-256 goes with the attributes, in their file: the one given, or this read's.
  if (extras_.sha256 && r.has_attributes) {
    if (!sha256 && !sha_->ok()) {
      r.error = ENOMEM;  // libcrypto could not set up the digest
      return Complete(r);
    }
    r.attributes.sha256 = sha256 ? *sha256 : sha_->Final();
    r.attributes.has_sha256 = true;
  }
  if (int error = file_->Close(); error != 0) {
    r.error = error;
    return Complete(r);
  }
  r.units = units_;
  r.size = size_;
  r.values = values;
  Complete(r);
}

SharedContent FileRead::Content() const {
  SharedContent content;
  content.values = result_.values;
  content.has_sha256 = result_.attributes.has_sha256;
  content.sha256 = result_.attributes.sha256;
  return content;
}

void FileRead::Abandon() {
  PooledValues r;
  // The rate counts what was read, not the part of the file left behind.
  r.units = units_;
  if (size_ > total_) r.units -= static_cast<uint32_t>((size_ - total_) / 512);
  r.abandoned = true;
  Complete(r);
}

void FileRead::Fail(int error) {
  PooledValues r;
  r.error = error;
  Complete(r);
}

void FileRead::Complete(PooledValues result) {
  file_.reset();
  progress_.Reset();
  result_ = result;
}

PooledValues FileRead::ReadWhole(std::string_view name, bool with_md5,
                                 const std::function<bool()>& stopped, ReadExtras extras) {
  FileRead read;
  if (!read.Open(name, with_md5, nullptr, extras)) return read.result();
  for (;;) {
    if (stopped && stopped()) {
      read.Abandon();
      break;
    }
    if (!read.ReadNext()) break;
    read.DigestReady();
    if (read.AtEnd()) {
      read.Finish();
      break;
    }
  }
  return read.result();
}

}  // namespace vk
