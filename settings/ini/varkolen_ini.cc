/*
 * Keeps the window position and the list fonts as byte arrays in an INI file through QSettings.
 * The constructor checks the file first and creates settings_ only if it may be used; with
 * settings_ null, queries give nothing, stores do nothing and Sync returns false. Positions pass
 * through EncodeWinPos and DecodeWinPos, which must agree on field order, while fonts are kept as
 * raw bytes up to a limit.
 */
#include "settings/ini/varkolen_ini.h"

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <cerrno>

#include "platform/named_file.h"

namespace vk {

namespace {

// Shifting writes the low byte first whatever the host's own byte order: 0x12345678 becomes 78 56
// 34 12.
void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t GetLe32(const uint8_t* p) {
  // Each byte is widened to unsigned before its shift; as a plain int, a high byte of 0x80 or more
  // would be shifted into the sign bit.
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// QSettings takes the slash as the border between group and key, so "WinPos" is stored under
// [Varkolen].
QString Key(const char* key) {
  return QString::fromLatin1(kIniGroup) + '/' + QString::fromLatin1(key);
}

}  // namespace

std::array<uint8_t, kWinPosSize> EncodeWinPos(const WinPos& pos) {
  std::array<uint8_t, kWinPosSize> out{};
  // This order is the stored format, and DecodeWinPos reads the same offsets. Nine fields of 4
  // bytes fill the 36 exactly; a negative coordinate goes through unsigned and comes back
  // unchanged, so -1 is stored as FF FF FF FF.
  const uint32_t fields[9] = {pos.flags,
                              static_cast<uint32_t>(pos.height),
                              static_cast<uint32_t>(pos.width),
                              static_cast<uint32_t>(pos.y),
                              static_cast<uint32_t>(pos.x),
                              pos.behind,
                              pos.window,
                              pos.reserved1,
                              pos.reserved2};
  for (int i = 0; i < 9; ++i) PutLe32(out.data() + 4 * i, fields[i]);
  return out;
}

std::optional<WinPos> DecodeWinPos(std::string_view bytes) {
  // The exact size is what makes the fixed offsets below valid: the last read covers bytes 32 to
  // 35.
  if (bytes.size() != kWinPosSize) return std::nullopt;
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  WinPos pos;
  pos.flags = GetLe32(p);
  pos.height = static_cast<int32_t>(GetLe32(p + 4));
  pos.width = static_cast<int32_t>(GetLe32(p + 8));
  pos.y = static_cast<int32_t>(GetLe32(p + 12));
  pos.x = static_cast<int32_t>(GetLe32(p + 16));
  pos.behind = GetLe32(p + 20);
  pos.window = GetLe32(p + 24);
  pos.reserved1 = GetLe32(p + 28);
  pos.reserved2 = GetLe32(p + 32);
  return pos;
}

VarkolenIni::VarkolenIni(const std::string& program_directory)
    : path_(program_directory + kIniFileName) {
  // Qt opens the file blocking and reads it whole: a FIFO, a device or a huge file in
  // its place would hang or fill the program. Such a file is left alone, unread and
  // unwritten, and the defaults apply.
  if (const int e = CheckBoundedFile(path_, kNamedFileLimit); e == 0 || e == ENOENT) {
    // ENOENT is let through as well, so that a first run can create the file when values are
    // synced.
    settings_ =
        std::make_unique<QSettings>(QString::fromLocal8Bit(path_.c_str()), QSettings::IniFormat);
  }
}

VarkolenIni::~VarkolenIni() {
  // The outcome is dropped here; a caller that needs to know it calls Sync beforehand.
  if (settings_) settings_->sync();
}

std::optional<WinPos> VarkolenIni::QueryWinPos() const {
  if (!settings_) return std::nullopt;
  QVariant v = settings_->value(Key(kWinPosKey));
  if (!v.isValid()) return std::nullopt;
  QByteArray bytes = v.toByteArray();
  return DecodeWinPos(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

void VarkolenIni::StoreWinPos(const WinPos& pos) {
  if (!settings_) return;
  auto bytes = EncodeWinPos(pos);
  settings_->setValue(Key(kWinPosKey),
                      QByteArray(reinterpret_cast<const char*>(bytes.data()), kWinPosSize));
}

std::optional<std::string> VarkolenIni::QueryFont(const char* key) const {
  if (!settings_) return std::nullopt;
  QVariant v = settings_->value(Key(key));
  if (!v.isValid()) return std::nullopt;
  QByteArray bytes = v.toByteArray();
  std::string out(bytes.constData(), static_cast<size_t>(bytes.size()));
  // The limit is applied on reading too, since the file may hold a longer value than StoreFont
  // would write.
  if (out.size() > kFontValueLimit) out.resize(kFontValueLimit);
  return out;
}

void VarkolenIni::StoreFont(const char* key, std::string_view bytes) {
  if (!settings_) return;
  if (bytes.size() > kFontValueLimit) bytes = bytes.substr(0, kFontValueLimit);
  // An empty QByteArray is still a value of its own ("@ByteArray()"), not a removal.
  settings_->setValue(Key(key), QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

bool VarkolenIni::Sync() {
  if (!settings_) return false;
  settings_->sync();
  // The status is asked after sync, because the write and its errors happen there.
  return settings_->status() == QSettings::NoError;
}

}  // namespace vk
