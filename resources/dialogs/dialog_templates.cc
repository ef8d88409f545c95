/*
 * Holds the layout of four dialogs as constant tables and finds a dialog, or a control within one,
 * by its id. Each DialogTemplate refers to its control table through a span, so a row added to a
 * table is counted without further change. The lookups hand out pointers into this static data,
 * which callers may keep but not free. Nothing here changes at run time, so threads can read it
 * without a lock.
 */
#include "resources/dialogs/dialog_template.h"

namespace vk {
namespace {

using K = ControlKind;
// G and T fill the last column of the tables. G | T is 3: the control starts a group and is also a
// stop for the Tab key. A 0 there, as on the static texts, means neither.
constexpr uint8_t G = kFlagGroup;
constexpr uint8_t T = kFlagTabStop;
constexpr uint32_t kAutoCheck = kStyleAuto;
// Both field styles are read-only and differ only in alignment: this one is 1 | 4 = 5, kSizeField
// below is 1 | 2 = 3. The Information table uses kSizeField for its two sizes and this one for its
// other fields.
constexpr uint32_t kValueField = kStyleReadOnly | kStyleAlignRight;
constexpr uint32_t kSizeField = kStyleReadOnly | kStyleAlignLeft;

// Edit Profile: every value of the profile. The "Exclude" frame runs the whole width
// under the extensions, as patterns are long.
constexpr ControlTemplate kEditProfileControls[] = {
    {102, K::kGroupBox, "Drives", 8, 190, 69, 69, 0, 0},
    {101, K::kListBox, "", 17, 204, 52, 44, kStyleMultipleSel, G | T},
    {121, K::kCheckBox, "All Drives", 18, 193, 52, 10, kAutoCheck, T},
    {115, K::kGroupBox, "Extensions", 93, 189, 200, 70, 0, 0},
    {116, K::kComboBox, "", 102, 195, 63, 51, kStyleSimpleCombo, G | T},
    {117, K::kPushButton, "A~dd Extension", 174, 232, 110, 14, 0, T},
    {118, K::kPushButton, "Re~move Extension", 174, 215, 110, 14, 0, T},
    {119, K::kPushButton, "Remove A~ll", 174, 198, 110, 14, 0, T},
    {123, K::kGroupBox, "Exclude", 8, 126, 285, 60, 0, 0},
    {124, K::kComboBox, "", 17, 132, 190, 41, kStyleSimpleCombo, G | T},
    {125, K::kPushButton, "~Add", 216, 159, 68, 14, 0, T},
    {126, K::kPushButton, "~Remove", 216, 142, 68, 14, 0, T},
    {106, K::kGroupBox, "Report", 8, 78, 135, 45, 0, 0},
    {109, K::kCheckBox, "Create Report", 15, 104, 126, 10, kAutoCheck, G | T},
    {110, K::kCheckBox, "Append Report to File", 15, 94, 126, 10, kAutoCheck, T},
    {108, K::kStaticText, "File Name", 15, 83, 47, 8, 0, 0},
    {107, K::kEntryField, "", 68, 83, 66, 8, kStyleAlignLeft | kStyleAutoScroll | kStyleMargin, T},
    {111, K::kGroupBox, "Initial/Final Action", 149, 78, 144, 45, 0, 0},
    {112, K::kCheckBox, "Execute Profile at Load", 156, 104, 131, 10, kAutoCheck, G | T},
    {113, K::kCheckBox, "Close Program at End", 156, 94, 131, 10, kAutoCheck, T},
    {114, K::kCheckBox, "Run Minimized", 156, 83, 131, 10, kAutoCheck, T},
    {103, K::kGroupBox, "Options", 8, 4, 214, 72, 0, 0},
    {104, K::kCheckBox, "Remove Missing Files from Database", 15, 57, 198, 10, kAutoCheck, G | T},
    {105, K::kCheckBox, "Replace Changed Values", 15, 47, 198, 10, kAutoCheck, T},
    {120, K::kCheckBox, "Run at Idletime Priority", 15, 37, 198, 10, kAutoCheck, T},
    {122, K::kCheckBox, "Use Message Digest 5 (MD5)", 15, 27, 198, 10, kAutoCheck, T},
    {127, K::kCheckBox, "SHA-256 Checksum", 15, 17, 198, 10, kAutoCheck, T},
    {128, K::kCheckBox, "Check Against Installed Packages", 15, 7, 198, 10, kAutoCheck, T},
    {kOkButtonId, K::kPushButton, "~Ok", 228, 58, 65, 14, kStyleDefault, G | T},
    {kCancelButtonId, K::kPushButton, "~Cancel", 228, 41, 65, 14, 0, T},
    {kHelpButtonId, K::kPushButton, "~Help", 229, 24, 65, 14, kStyleHelp, T},
};

// About: the product picture, the version line and one button.
constexpr ControlTemplate kAboutControls[] = {
    {kOkButtonId, K::kPushButton, "~Ok", 5, 2, 40, 14, 0, G | T},
    {201, K::kBitmap, "#1000", 5, 20, 20, 16, 0, 0},
    {202, K::kStaticText, "Version", 55, 5, 99, 8, 0, 0},
};

// Information: saved and current values of one file.
constexpr ControlTemplate kInformationControls[] = {
    {301, K::kStaticText, "File Name:", 4, 111, 51, 8, 0, 0},
    {kInfoFileNameField, K::kEntryField, "", 55, 111, 224, 8, kValueField, G | T},
    {311, K::kGroupBox, "Saved Values", 3, 67, 277, 42, 0, 0},
    {312, K::kStaticText, "Size:", 16, 92, 44, 8, 0, 0},
    {kInfoSavedSizeField, K::kEntryField, "", 60, 92, 77, 8, kSizeField, T},
    {314, K::kStaticText, "Date:", 142, 92, 35, 8, 0, 0},
    {kInfoSavedDateField, K::kEntryField, "", 176, 92, 96, 8, kValueField, T},
    {302, K::kStaticText, "CRC32 Checksum:", 16, 82, 85, 8, 0, 0},
    {kInfoSavedCrcField, K::kEntryField, "", 99, 82, 173, 8, kValueField, T},
    {304, K::kStaticText, "MD5 Checksum:", 16, 72, 74, 8, 0, 0},
    {kInfoSavedMd5Field, K::kEntryField, "", 86, 72, 186, 8, kValueField, T},
    {318, K::kGroupBox, "Current Values", 3, 21, 277, 42, 0, 0},
    {319, K::kStaticText, "Size:", 16, 45, 44, 8, 0, 0},
    {kInfoCurrentSizeField, K::kEntryField, "", 60, 45, 77, 8, kSizeField, T},
    {321, K::kStaticText, "Date:", 143, 45, 35, 8, 0, 0},
    {kInfoCurrentDateField, K::kEntryField, "", 176, 45, 96, 8, kValueField, T},
    {303, K::kStaticText, "CRC32 Checksum:", 16, 35, 85, 8, 0, 0},
    {kInfoCurrentCrcField, K::kEntryField, "", 99, 35, 173, 8, kValueField, T},
    {305, K::kStaticText, "MD5 Checksum:", 16, 25, 74, 8, 0, 0},
    {kInfoCurrentMd5Field, K::kEntryField, "", 86, 25, 186, 8, kValueField, T},
    {kInfoOkButton, K::kPushButton, "~Ok", 20, 2, 80, 14, kStyleDefault, G | T},
    {kInfoUpdateButton, K::kPushButton, kUpdateButtonText, 110, 2, 153, 14, 0, T},
};

// Export: what the export writes.
constexpr ControlTemplate kExportControls[] = {
    {413, K::kGroupBox, "Drives", 9, 86, 69, 69, 0, 0},
    {407, K::kListBox, "", 17, 100, 52, 44, kStyleMultipleSel, T},
    {414, K::kGroupBox, "Export", 9, 29, 135, 52, 0, G},
    {420, K::kCheckBox, "All Drives", 18, 89, 52, 10, kAutoCheck, T},
    {408, K::kComboBox, "", 102, 91, 63, 51, kStyleSimpleCombo, G | T},
    {409, K::kPushButton, "A~dd Extension", 174, 128, 110, 14, 0, T},
    {410, K::kPushButton, "Re~move Extension", 174, 111, 110, 14, 0, T},
    {411, K::kPushButton, "Remove A~ll", 174, 94, 110, 14, 0, T},
    {403, K::kCheckBox, "Saved File Date", 15, 61, 126, 10, kAutoCheck, G | T},
    {401, K::kCheckBox, "Saved File Size", 15, 51, 126, 10, kAutoCheck, T},
    {402, K::kCheckBox, "Saved CRC32 Value", 15, 41, 126, 10, kAutoCheck, T},
    {404, K::kCheckBox, "Saved MD5 Value", 15, 31, 126, 10, kAutoCheck, T},
    {416, K::kGroupBox, "Format", 149, 29, 144, 52, 0, G},
    {417, K::kRadioButton, "List", 155, 63, 132, 10, kStyleAuto, T},
    {418, K::kRadioButton, "Comma Delimited", 155, 54, 132, 10, kStyleAuto, T},
    {405, K::kRadioButton, "Comma Delimited w/o \"", 155, 44, 132, 10, kStyleAuto, T},
    {419, K::kRadioButton, "dBase", 155, 34, 132, 10, kStyleAuto, T},
    {415, K::kGroupBox, "Options", 9, 6, 135, 21, 0, G},
    {406, K::kCheckBox, "Accessable Files Only", 15, 8, 122, 10, kAutoCheck, T},
    {412, K::kGroupBox, "Extensions", 93, 86, 200, 70, 0, 0},
    {kOkButtonId, K::kPushButton, "~Ok", 150, 7, 44, 14, kStyleDefault, G | T},
    {kCancelButtonId, K::kPushButton, "~Cancel", 200, 7, 44, 14, 0, T},
    {kHelpButtonId, K::kPushButton, "~Help", 249, 7, 44, 14, kStyleHelp, T},
};

}  // namespace

// The extern declaration in the header gives this const object external linkage; without that
// include it would be local to this file. As y counts upward, a control's top is y + height: the
// "Drives" box ends at 190 + 69 = 259 of the 267 units, and "Exclude" at 126 + 60 = 186, three
// units under "Extensions", which begins at 189. Moving or growing a box means checking these
// sums.
const DialogTemplate kEditProfileDialog = {
    kEditProfileDialogId,
    "Edit Profile",
    298,
    267,
    kFrameTitleBar | kFrameSysMenu | kFrameDialogBorder | kFrameVisible,
    kEditProfileControls};

// The frame has neither a title bar nor kFrameVisible, so the title is empty and the dialog does
// not appear merely by being loaded. The controls take up only the lowest 36 units of the height
// (the picture, 20 + 16).
const DialogTemplate kAboutDialog = {kAboutDialogId, "", 183, 130, kFrameThinBorder,
                                     kAboutControls};

// Buttons 1 and 2 differ in meaning from the other dialogs: 1 is the update button and 2 is "~Ok",
// while elsewhere 1 is "~Ok" and 2, where present, is "~Cancel". Code shared between dialogs must
// not take 1 for a harmless confirmation here. The default style is on button 2. kFrameVisible is
// absent, so the fields can be filled before the dialog is shown.
const DialogTemplate kInformationDialog = {kInformationDialogId,
                                           "Varkolen - Information",
                                           283,
                                           125,
                                           kFrameTitleBar | kFrameSysMenu | kFrameDialogBorder,
                                           kInformationControls};

// The four radio buttons stand between the "Format" box and the "Options" box, which both carry G,
// and so form one group; a control with G put among them would split it. Their ids run 417, 418,
// 405, 419, so the chosen format has to be told by id, not by an offset from the first.
const DialogTemplate kExportDialog = {
    kExportDialogId,
    "Export",
    300,
    156,
    kFrameTitleBar | kFrameSysMenu | kFrameDialogBorder | kFrameVisible,
    kExportControls};

// The ids 100, 200, 300 and 400 are distinct, so at most one template matches.
const DialogTemplate* FindDialogTemplate(int id) {
  // The list holds addresses of the namespace-scope objects, not copies, so the returned pointer
  // outlives the loop. A new dialog must be added here too, or its id yields null.
  for (const DialogTemplate* dialog :
       {&kEditProfileDialog, &kAboutDialog, &kInformationDialog, &kExportDialog}) {
    if (dialog->id == id) return dialog;
  }
  return nullptr;
}

// Control ids are unique only within one dialog, which is why the dialog is needed as well: id 1
// gives "~Ok" in kAboutDialog but the update button in kInformationDialog. The result points into
// the table behind the dialog's span and lives as long as that table.
const ControlTemplate* FindControl(const DialogTemplate& dialog, int id) {
  for (const ControlTemplate& control : dialog.controls) {
    // The first match wins, so a repeated id in a table would hide the later row.
    if (control.id == id) return &control;
  }
  // A caller has to expect null even for the shared ids: kHelpButtonId is found in the Edit
  // Profile and Export tables but not in the other two.
  return nullptr;
}

}  // namespace vk
