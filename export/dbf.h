// A small dBase III table writer (version byte 3, no memo file): creates the table
// from a list of fields, appends blank records, fills fields of the current record by
// name and writes the record count and date into the header when it is closed.
// Records go straight to the file, one field at a time; only one record buffer is
// kept. Every operation leaves its result in the table's status instead of failing.
//
// File layout (little-endian): a 32-byte header (3; year - 1900, month, day; record
// count; header length = 32 * fields + 33; record length = 1 + field lengths), one
// 32-byte descriptor per field (name padded with zero bytes to 11, type, length,
// decimals for type N), 0x0D, the records (a blank deletion flag, then the fields
// left-aligned and padded with blanks), and one 0x1A at the end.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vk {

class UpdatableFile;

inline constexpr size_t kDbfMaxFields = 50;
inline constexpr size_t kDbfMaxNameLength = 10;
inline constexpr size_t kDbfMaxRecordLength = 65535;

// Status values besides 0 (success) and the host's error numbers of failed file
// operations.
inline constexpr int kDbfUnknownField = -2;     // a field name that matches no field
inline constexpr int kDbfNoCurrentRecord = -3;  // a field write without a current record
inline constexpr int kDbfBadLayout = -4;  // no fields, more than 50, or a record over 65535 bytes
inline constexpr int kDbfNotOpen = -5;    // an operation on a table that was closed

struct DbfField {
  std::string name;  // at most 10 characters (cut when the table is created); exact match
  char type = 'C';   // dBase field type; length forced to 8 for D and 1 for L
  uint8_t length = 0;
  uint8_t decimals = 0;  // stored only for type N
  uint16_t offset = 0;   // set by DbfCreate: position in the record after the deletion flag
};

// One table. The caller fills `fields` before DbfCreate; the rest belongs to the writer.
struct DbfTable {
  DbfTable();
  ~DbfTable();  // closes the file quietly when DbfClose was not called
  DbfTable(const DbfTable&) = delete;
  DbfTable& operator=(const DbfTable&) = delete;

  std::vector<DbfField> fields;

  // Set by DbfCreate.
  std::string file_name;        // the name given, with ".DBF" when it held no "."
  uint32_t record_count = 0;    // records appended so far
  uint32_t current_record = 0;  // 1-based record DbfPutField writes to; 0 none
  uint16_t header_length = 0;
  uint16_t data_start = 0;     // header length + 1
  uint16_t record_length = 0;  // 1 + the sum of the field lengths
  bool modified = false;
  int status = 0;

  std::unique_ptr<UpdatableFile> file;  // present while the table is open
  std::vector<char> record_buffer;
};

// Creates the file (replacing one that exists) and writes the header, the field
// descriptors, 0x0D and 0x1A. A table whose creation failed stays closed: the other
// operations then touch nothing and keep the failing status.
void DbfCreate(std::string_view file_name, DbfTable& table);
// Appends a record of blanks (over the end-of-file byte, which follows it again) and
// makes it the current record.
void DbfAppendBlank(DbfTable& table);
// Writes the value into the named field of the current record, cut to the field's
// length and padded with blanks.
void DbfPutField(DbfTable& table, std::string_view field_name, std::string_view value);
// Writes today's date and the record count into the header when something was
// appended or written, and closes the file.
void DbfClose(DbfTable& table);
// The status of the table's last operation: 0, an errno value or one of kDbf*.
inline int DbfStatus(const DbfTable& table) { return table.status; }

// The table file's name: the name given, with ".DBF" appended when it contains no "."
// at all (the directory part included).
std::string DbfFileName(std::string_view file_name);

}  // namespace vk
