/*
 * Leads from a window and one of its items to the help text in a chain of lookups. A window id
 * selects a row, the row names a subtable, the subtable maps the item to a panel number, and the
 * panel names the page whose bytes are compiled in. The steps are separate calls, joined by those
 * numbers and file names. A miss is 0 for a panel number, null for a pointer and an empty view for
 * a page.
 */
#include "resources/help/help_tables.h"

#include <algorithm>

#include "resources/help/embedded_file.h"

namespace vk {

// The pages under pages/, compiled in by the build.
std::span<const EmbeddedFile> HelpPageFiles();

namespace {

// 5001: the main window's menu items.
constexpr HelpItem kMainWindowItems[] = {
    {101, 5200}, {102, 5201}, {103, 5202}, {104, 5203}, {115, 5213}, {105, 5204}, {106, 5205},
    {107, 5206}, {109, 5208}, {113, 5212}, {114, 5214}, {108, 5207}, {110, 5209}, {111, 5210},
};

// 5002: the Edit Profile dialog.
constexpr HelpItem kEditProfileItems[] = {
    {101, 5300}, {104, 5301}, {105, 5302}, {107, 5303}, {109, 5304}, {110, 5305}, {112, 5306},
    {114, 5307}, {117, 5308}, {118, 5309}, {119, 5310}, {120, 5311}, {121, 5312}, {113, 5313},
    {116, 5314}, {122, 5315}, {124, 5316}, {125, 5317}, {126, 5318}, {127, 5319}, {128, 5320},
};

// 5003: the Export dialog.
constexpr HelpItem kExportItems[] = {
    {402, 5400}, {404, 5401}, {406, 5402}, {407, 5403}, {408, 5404},
    {409, 5405}, {410, 5406}, {411, 5407}, {417, 5408}, {418, 5409},
    {419, 5410}, {420, 5411}, {401, 5412}, {403, 5413}, {405, 5414},
};

// The ids must agree with the second column of kHelpTable; a row naming an absent subtable would
// get 0 for all its items.
constexpr HelpSubtable kSubtables[] = {
    {5001, kMainWindowItems},
    {5002, kEditProfileItems},
    {5003, kExportItems},
};

// 100 and 400 equal the ids of the Edit Profile and Export dialog templates and are written out
// here, so a change there must be repeated. The About and Information dialogs (200, 300) have no
// row and hence no help panel.
constexpr HelpTableRow kHelpTable[] = {
    {kMainWindowHelpId, 5001, 5100},
    {100, 5002, 5101},
    {400, 5003, 5102},
};

// Keep the rows in ascending id order: FindHelpPanel searches by halving, and a misplaced row
// could be missed.
constexpr HelpPanel kPanels[] = {
    {5100, "Varkolen", "5100.html"},
    {5101, "Edit Profile", "5101.html"},
    {5102, "Export", "5102.html"},
    {5200, "Profile Menu", "5200.html"},
    {5201, "Open...", "5201.html"},
    {5202, "Save", "5202.html"},
    {5203, "Save as...", "5203.html"},
    {5204, "Edit...", "5204.html"},
    {5205, "Checksum Menu", "5205.html"},
    {5206, "Start Scan", "5206.html"},
    {5207, "Program Menu", "5207.html"},
    {5208, "Stop Scan", "5208.html"},
    {5209, "Exit", "5209.html"},
    {5210, "Product Information...", "5210.html"},
    {5211, "Help Menu", "5211.html"},
    {5212, "File...", "5212.html"},
    {5213, "Make Default", "5213.html"},
    {5214, "Export...", "5214.html"},
    {5300, "Drives", "5300.html"},
    {5301, "Remove Missing Files from Database", "5301.html"},
    {5302, "Replace Changed Values", "5302.html"},
    {5303, "Report File Name", "5303.html"},
    {5304, "Create Report", "5304.html"},
    {5305, "Append Report to File", "5305.html"},
    {5306, "Execute Profile at Load", "5306.html"},
    {5307, "Run Minimized", "5307.html"},
    {5308, "Add Extension", "5308.html"},
    {5309, "Remove Extension", "5309.html"},
    {5310, "Remove All", "5310.html"},
    {5311, "Run at Idletime Priority", "5311.html"},
    {5312, "All Drives", "5312.html"},
    {5313, "Close Program at End", "5313.html"},
    {5314, "Extensions", "5314.html"},
    {5315, "Use Message Digest 5 (MD5)", "5315.html"},
    {5316, "Exclude", "5316.html"},
    {5317, "Add (Exclude)", "5317.html"},
    {5318, "Remove (Exclude)", "5318.html"},
    {5319, "SHA-256 Checksum", "5319.html"},
    {5320, "Check Against Installed Packages", "5320.html"},
    {5400, "Saved CRC32 Value", "5400.html"},
    {5401, "Saved MD5 Value", "5401.html"},
    {5402, "Accessable Files Only", "5402.html"},
    {5403, "Drives", "5403.html"},
    {5404, "Extensions", "5404.html"},
    {5405, "Add Extension", "5405.html"},
    {5406, "Remove Extension", "5406.html"},
    {5407, "Remove All", "5407.html"},
    {5408, "List", "5408.html"},
    {5409, "Comma Delimited", "5409.html"},
    {5410, "dBase", "5410.html"},
    {5411, "All Drives", "5411.html"},
    {5412, "Saved File Size", "5412.html"},
    {5413, "Saved File Date", "5413.html"},
    {5414, "Comma Delimited w/o \"", "5414.html"},
};

}  // namespace

std::span<const HelpTableRow> HelpTable() { return kHelpTable; }

const HelpTableRow* FindHelpTableRow(int window_id) {
  for (const HelpTableRow& row : kHelpTable) {
    if (row.window_id == window_id) return &row;
  }
  return nullptr;
}

const HelpSubtable* FindHelpSubtable(int subtable_id) {
  for (const HelpSubtable& subtable : kSubtables) {
    if (subtable.id == subtable_id) return &subtable;
  }
  return nullptr;
}

// For window 100 and item 104 the row names subtable 5002, whose entry {104, 5301} gives 5301. The
// same item in the main window gives 5203, so an item id means nothing without its window.
int HelpPanelFor(int window_id, int item_id) {
  const HelpTableRow* row = FindHelpTableRow(window_id);
  const HelpSubtable* subtable = row ? FindHelpSubtable(row->subtable_id) : nullptr;
  // An unknown window and an unknown subtable both end here as null.
  if (!subtable) return 0;
  for (const HelpItem& item : subtable->items) {
    if (item.id == item_id) return item.panel;
  }
  // An unlisted item, such as 102 in window 100, does not fall back to the window's extended
  // panel; a caller wanting that asks ExtendedHelpPanel.
  return 0;
}

int ExtendedHelpPanel(int window_id) {
  const HelpTableRow* row = FindHelpTableRow(window_id);
  return row ? row->extended_panel : 0;
}

std::span<const HelpPanel> HelpPanels() { return kPanels; }

const HelpPanel* FindHelpPanel(int panel) {
  // Finds the first panel whose id is not less than the one sought.
  auto it = std::lower_bound(std::begin(kPanels), std::end(kPanels), panel,
                             [](const HelpPanel& p, int id) { return p.id < id; });
  // That may be a different panel: 5103 lands on 5200, so the ids are compared. Anything above
  // 5414 lands on the end, which must be ruled out before it is read.
  return it != std::end(kPanels) && it->id == panel ? it : nullptr;
}

// The view refers to the embedded bytes without copying; use its size, as no terminating zero is
// promised. The name must match exactly, including case. An empty page and an unknown name look
// the same to the caller.
std::string_view HelpPage(std::string_view file) {
  const EmbeddedFile* page = FindEmbeddedFile(HelpPageFiles(), file);
  return page ? std::string_view(reinterpret_cast<const char*>(page->data), page->size)
              : std::string_view();
}

}  // namespace vk
