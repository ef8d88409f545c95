// The private settings file VARKOLEN.INI in the program directory: the frame's
// position record and the fonts of the two message lists, as binary values under
// the application name "Varkolen" (QSettings, INI format, values as byte arrays).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QSettings;

namespace vk {

inline constexpr const char* kIniFileName = "VARKOLEN.INI";
inline constexpr const char* kIniGroup = "Varkolen";
inline constexpr const char* kWinPosKey = "WinPos";
inline constexpr const char* kErrorBoxFontKey = "ErrorBoxFont";
inline constexpr const char* kInfoBoxFontKey = "InfoBoxFont";
inline constexpr size_t kWinPosSize = 36;
inline constexpr size_t kFontValueLimit = 255;

// Position-change flags kept in the record's first field.
inline constexpr uint32_t kSwpSize = 0x0001;
inline constexpr uint32_t kSwpMove = 0x0002;
inline constexpr uint32_t kSwpMinimize = 0x0400;
inline constexpr uint32_t kSwpMaximize = 0x0800;

// The window position record, 36 bytes little-endian: flags, height, width, y, x,
// window behind, window handle, two reserved words. x and y are the lower-left corner
// in desktop pixels, y counting upwards from the bottom of the desktop.
struct WinPos {
  uint32_t flags = 0;
  int32_t height = 0;
  int32_t width = 0;
  int32_t y = 0;
  int32_t x = 0;
  uint32_t behind = 0;
  uint32_t window = 0;
  uint32_t reserved1 = 0;
  uint32_t reserved2 = 0;

  bool operator==(const WinPos&) const = default;
};

std::array<uint8_t, kWinPosSize> EncodeWinPos(const WinPos& pos);
// Nothing unless the value has exactly the record's 36 bytes.
std::optional<WinPos> DecodeWinPos(std::string_view bytes);

class VarkolenIni {
 public:
  // program_directory: host path ending in "/".
  explicit VarkolenIni(const std::string& program_directory);
  ~VarkolenIni();  // writes pending values
  VarkolenIni(const VarkolenIni&) = delete;
  VarkolenIni& operator=(const VarkolenIni&) = delete;

  const std::string& path() const { return path_; }

  // The stored record; nothing when the key is missing or malformed.
  std::optional<WinPos> QueryWinPos() const;
  void StoreWinPos(const WinPos& pos);

  // The stored bytes of a font key (at most 255), the terminating zero included when it
  // was stored; nothing when the key is missing.
  std::optional<std::string> QueryFont(const char* key) const;
  // Stores bytes as they are (cut at 255); a zero-length value is a valid value.
  void StoreFont(const char* key, std::string_view bytes);

  // Writes everything to disk. False when the file could not be written, or when what
  // lies under its name is no regular file of at most 1 MiB: that is never read or
  // written, and the values above are the defaults.
  [[nodiscard]] bool Sync();

 private:
  std::string path_;
  std::unique_ptr<QSettings> settings_;
};

}  // namespace vk
