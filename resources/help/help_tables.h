// Help tables and help pages. Table 5000 has one row per window that has help; a
// subtable maps a menu item or dialog control id to the panel shown for it. Every
// panel is one HTML page compiled into the program.
#pragma once

#include <span>
#include <string_view>

namespace vk {

inline constexpr int kHelpTableId = 5000;
inline constexpr int kMainWindowHelpId = 11000;  // the main window (its menu's id)

struct HelpItem {
  int id;     // menu item or control id
  int panel;  // help panel
};

struct HelpSubtable {
  int id;
  std::span<const HelpItem> items;
};

struct HelpTableRow {
  int window_id;       // 11000, 100 or 400
  int subtable_id;     // 5001, 5002 or 5003
  int extended_panel;  // 5100, 5101 or 5102
};

struct HelpPanel {
  int id;
  const char* title;
  const char* file;  // page name, e.g. "5301.html"
};

// Help table 5000.
std::span<const HelpTableRow> HelpTable();
const HelpTableRow* FindHelpTableRow(int window_id);
const HelpSubtable* FindHelpSubtable(int subtable_id);
// The panel for an item of a window, 0 when the window or the item has none.
int HelpPanelFor(int window_id, int item_id);
// The extended help panel of a window, 0 when the window has none.
int ExtendedHelpPanel(int window_id);

// Every panel, in id order.
std::span<const HelpPanel> HelpPanels();
const HelpPanel* FindHelpPanel(int panel);
// The HTML text of a page by its file name ("5301.html", "contents.html", "help.css");
// empty when there is none.
std::string_view HelpPage(std::string_view file);

}  // namespace vk
