// Menu 11000, the main window's menu bar, as data. A tilde marks the mnemonic letter.
// Rows are in display order; a submenu's items follow it directly.
#pragma once

#include <array>
#include <cstdint>

namespace vk::menu {

inline constexpr int kMenuId = 11000;

// Item ids (also the command numbers of the main window).
inline constexpr int kProfile = 101;
inline constexpr int kOpen = 102;
inline constexpr int kSave = 103;
inline constexpr int kSaveAs = 104;
inline constexpr int kEdit = 105;
inline constexpr int kChecksum = 106;
inline constexpr int kStartScan = 107;
inline constexpr int kProgram = 108;
inline constexpr int kStopScan = 109;
inline constexpr int kExit = 110;
inline constexpr int kProductInformation = 111;
inline constexpr int kFile = 113;
inline constexpr int kExport = 114;
inline constexpr int kMakeDefault = 115;
inline constexpr int kHelp = 116;
inline constexpr int kExtendedHelp = 0;
inline constexpr int kSeparator = 0xFFFF;

enum class ItemKind : uint8_t {
  kSubmenu,    // a menu-bar entry whose items follow
  kCommand,    // an item of the last submenu
  kSeparator,  // a disabled line between items
  kHelpItem,   // the help manager's own item (extended help)
};

struct MenuItem {
  int id;
  const char* text;  // nullptr for separators
  ItemKind kind;
  int help_panel;  // 0: no panel of its own (help subtable 5001)
  bool right_end;  // a submenu placed at the right end of the bar
};

inline constexpr std::array<MenuItem, 19> kMainMenu = {{
    {kProfile, "~Profile", ItemKind::kSubmenu, 5200, false},
    {kOpen, "~Open...", ItemKind::kCommand, 5201, false},
    {kSave, "~Save", ItemKind::kCommand, 5202, false},
    {kSaveAs, "Save ~as...", ItemKind::kCommand, 5203, false},
    {kMakeDefault, "Make ~Default", ItemKind::kCommand, 5213, false},
    {kSeparator, nullptr, ItemKind::kSeparator, 0, false},
    {kEdit, "~Edit...", ItemKind::kCommand, 5204, false},
    {kChecksum, "Check~sum", ItemKind::kSubmenu, 5205, false},
    {kStartScan, "~Start Scan", ItemKind::kCommand, 5206, false},
    {kStopScan, "S~top Scan", ItemKind::kCommand, 5208, false},
    {kSeparator, nullptr, ItemKind::kSeparator, 0, false},
    {kFile, "~File...", ItemKind::kCommand, 5212, false},
    {kExport, "~Export...", ItemKind::kCommand, 5214, false},
    {kProgram, "P~rogram", ItemKind::kSubmenu, 5207, false},
    {kExit, "~Exit", ItemKind::kCommand, 5209, false},
    {kHelp, "~Help", ItemKind::kSubmenu, 0, true},
    {kExtendedHelp, "~Extended Help", ItemKind::kHelpItem, 0, false},
    {kSeparator, nullptr, ItemKind::kSeparator, 0, false},
    {kProductInformation, "~Product Information...", ItemKind::kCommand, 5210, false},
}};

// Help subtable 5001 belongs to the main window (11000); its extended help panel.
inline constexpr int kHelpSubtable = 5001;
inline constexpr int kExtendedHelpPanel = 5100;

}  // namespace vk::menu
