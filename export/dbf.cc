/*
 * Writes a dBase III table straight to its file and keeps the positions in the DbfTable. DbfCreate
 * lays out header and descriptors and derives the lengths from which the later calls compute their
 * offsets. DbfAppendBlank must then make a record before DbfPutField can fill it, and DbfClose
 * brings the header's count and date up to date. An open file pointer is what marks a table as
 * usable; without it the calls only leave a status.
 */
#include "export/dbf.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "platform/env.h"
#include "platform/update_file.h"

namespace vk {

namespace {

constexpr size_t kHeaderSize = 32;
constexpr size_t kDescriptorSize = 32;
constexpr char kHeaderEnd = 0x0D;
constexpr char kFileEnd = 0x1A;

void PutLe16(char* p, uint32_t v) {
  p[0] = static_cast<char>(v & 0xFF);
  p[1] = static_cast<char>((v >> 8) & 0xFF);
}

void PutLe32(char* p, uint32_t v) {
  PutLe16(p, v & 0xFFFF);
  PutLe16(p + 2, v >> 16);
}

void PutToday(char* header) {
  const LocalTime now = Env::Get().Now();
  // The year is one byte counted from 1900, so 2024 is stored as 124.
  header[1] = static_cast<char>(std::clamp(now.year - 1900, 0, 255));
  header[2] = static_cast<char>(now.month);
  header[3] = static_cast<char>(now.day);
}

// True when the table is open; otherwise the status keeps a failure it holds.
bool Open(DbfTable& table) {
  if (table.file) return true;
  // A failed DbfCreate thus still shows its own error after later calls, while a table closed
  // without error turns to kDbfNotOpen.
  if (table.status == 0) table.status = kDbfNotOpen;
  return false;
}

void Fail(DbfTable& table, int status) {
  table.status = status;
  table.file.reset();
  table.record_buffer.clear();
  table.record_buffer.shrink_to_fit();
}

}  // namespace

DbfTable::DbfTable() = default;
DbfTable::~DbfTable() = default;

std::string DbfFileName(std::string_view file_name) {
  std::string name(file_name);
  if (name.find('.') == std::string::npos) name += ".DBF";
  return name;
}

void DbfCreate(std::string_view file_name, DbfTable& table) {
  // Dropped before anything can fail, so every early return below leaves the table closed.
  table.file.reset();
  table.record_buffer.clear();
  table.file_name = DbfFileName(file_name);
  table.record_count = 0;
  table.current_record = 0;
  table.modified = false;

  // Starts at 1 for the deletion flag: fields of 8 and 10 bytes make a record of 19.
  size_t record_length = 1;
  for (DbfField& field : table.fields) {
    // Ten characters leave at least one zero byte in the 11-byte name of the descriptor.
    if (field.name.size() > kDbfMaxNameLength) field.name.resize(kDbfMaxNameLength);
    if (field.type == 'D') field.length = 8;
    if (field.type == 'L') field.length = 1;
    record_length += field.length;
  }
  // The limit on the record also keeps the 16-bit lengths and field offsets below from wrapping.
  if (table.fields.empty() || table.fields.size() > kDbfMaxFields ||
      record_length > kDbfMaxRecordLength) {
    table.status = kDbfBadLayout;
    return;
  }
  const size_t header_length = kDescriptorSize * table.fields.size() + kHeaderSize + 1;

  std::unique_ptr<UpdatableFile> file;
  if (int e = Env::Get().OpenForUpdate(table.file_name, &file)) {
    table.status = e;
    return;
  }

  // Header, descriptors and the two end bytes go out in one write.
  std::vector<char> head(header_length + 1, 0);
  // Bytes not set here stay zero, among them the record count at 4 to 7, which DbfClose fills in.
  head[0] = 3;
  PutToday(head.data());
  PutLe16(&head[8], static_cast<uint32_t>(header_length));
  PutLe16(&head[10], static_cast<uint32_t>(record_length));
  uint16_t offset = 0;
  char* d = head.data() + kHeaderSize;
  for (DbfField& field : table.fields) {
    std::memcpy(d, field.name.data(), field.name.size());
    d[11] = field.type;
    d[16] = static_cast<char>(field.length);
    if (field.type == 'N') d[17] = static_cast<char>(field.decimals);
    field.offset = offset;
    offset = static_cast<uint16_t>(offset + field.length);
    d += kDescriptorSize;
  }
  head[header_length - 1] = kHeaderEnd;
  head[header_length] = kFileEnd;

  table.header_length = static_cast<uint16_t>(header_length);
  // One past the header because each record begins with its deletion flag and field offsets count
  // from after it.
  table.data_start = static_cast<uint16_t>(header_length + 1);
  table.record_length = static_cast<uint16_t>(record_length);
  if (int e = file->WriteAt(0, head.data(), head.size())) {
    (void)file->Close();  // the failed write is the error to keep
    Fail(table, e);
    return;
  }
  table.file = std::move(file);
  // The extra byte lets an append write the record and the end byte together.
  table.record_buffer.assign(record_length + 1, ' ');
  table.current_record = 0;
  table.status = 0;
}

void DbfAppendBlank(DbfTable& table) {
  if (!Open(table)) return;
  std::fill_n(table.record_buffer.begin(), table.record_length, ' ');
  table.record_buffer[table.record_length] = kFileEnd;
  // The new record starts on the old end byte. With two fields of 8 and 10 bytes the header takes
  // 97 bytes, so the second record goes to 97 + 19 = 116.
  const uint64_t at = table.header_length + uint64_t{table.record_count} * table.record_length;
  table.status = table.file->WriteAt(at, table.record_buffer.data(), table.record_length + 1u);
  if (table.status != 0) {
    // The record that could not be written (a full disk may have taken part of it) is
    // not counted, and the end byte goes back in its place, so the table still holds
    // exactly its whole records for every reader.
    (void)table.file->WriteAt(at, &kFileEnd, 1);
    // Field writes are refused until an append succeeds; the next one tries the same position
    // again.
    table.current_record = 0;
    return;
  }
  ++table.record_count;
  table.current_record = table.record_count;
  table.modified = true;
}

void DbfPutField(DbfTable& table, std::string_view field_name, std::string_view value) {
  if (!Open(table)) return;
  if (table.current_record < 1 || table.current_record > table.record_count) {
    table.status = kDbfNoCurrentRecord;
    return;
  }
  const auto field = std::find_if(table.fields.begin(), table.fields.end(),
                                  [&](const DbfField& f) { return f.name == field_name; });
  if (field == table.fields.end()) {
    table.status = kDbfUnknownField;
    return;
  }
  // The front of the record buffer is only scratch space here: it does not mirror the record, and
  // DbfAppendBlank blanks it again before use.
  std::fill_n(table.record_buffer.begin(), field->length, ' ');
  std::copy_n(value.begin(), std::min<size_t>(value.size(), field->length),
              table.record_buffer.begin());
  // In that same table, the second field (offset 8) of record 2 lies at 98 + 19 + 8 = 125.
  const uint64_t at =
      table.data_start + uint64_t{table.current_record - 1} * table.record_length + field->offset;
  table.status = table.file->WriteAt(at, table.record_buffer.data(), field->length);
  table.modified = true;
}

void DbfClose(DbfTable& table) {
  if (!Open(table)) return;
  int status = 0;
  if (table.modified) {
    std::array<char, kHeaderSize> header{};
    size_t got = 0;
    // Read back and patched, so that the lengths written by DbfCreate stay as they are.
    status = table.file->ReadAt(0, header.data(), header.size(), &got);
    // A short read reports no error of its own, and writing the header back from it would put
    // zeros over the missing part.
    if (status == 0 && got != header.size()) status = EIO;
    if (status == 0) {
      PutToday(header.data());
      PutLe32(&header[4], table.record_count);
      status = table.file->WriteAt(0, header.data(), header.size());
    }
  }
  // Closed even when the header update failed; the earlier error is the one reported.
  const int closed = table.file->Close();
  if (status == 0) status = closed;
  table.file.reset();
  table.record_buffer.clear();
  table.record_buffer.shrink_to_fit();
  table.current_record = 0;
  table.status = status;
}

}  // namespace vk
