// The program's dialog templates as data: one table of controls per dialog, in the
// order the controls stand in the template (which is also the keyboard order).
// Positions and sizes are dialog units with y counted from the lower left corner, as
// the templates were drawn; the window code turns a table into widgets.
#pragma once

#include <cstdint>
#include <span>

namespace vk {

inline constexpr int kEditProfileDialogId = 100;
inline constexpr int kAboutDialogId = 200;
inline constexpr int kInformationDialogId = 300;
inline constexpr int kExportDialogId = 400;

// The Information dialog's value fields and buttons, as the single-file check fills and
// reads them.
inline constexpr int kInfoFileNameField = 310;
inline constexpr int kInfoSavedSizeField = 313;
inline constexpr int kInfoSavedDateField = 315;
inline constexpr int kInfoSavedCrcField = 306;
inline constexpr int kInfoSavedMd5Field = 308;
inline constexpr int kInfoCurrentSizeField = 316;
inline constexpr int kInfoCurrentDateField = 317;
inline constexpr int kInfoCurrentCrcField = 307;
inline constexpr int kInfoCurrentMd5Field = 309;
inline constexpr int kInfoUpdateButton = 1;
inline constexpr int kInfoOkButton = 2;
// Button 1's own text in the template.
inline constexpr const char* kUpdateButtonText = "~Update Database & Dismiss";
// The labels of the attribute rows the Information dialog adds beneath its template, in
// their order: the file's type, mode, owner, group, capabilities and SHA-256.
inline constexpr const char* kInfoAttributeLabels[] = {
    "Type:", "Mode:", "Owner:", "Group:", "Capabilities:", "SHA-256:"};

// Button ids the dialogs share: the first push button, the second, the help button.
inline constexpr int kOkButtonId = 1;
inline constexpr int kCancelButtonId = 2;
inline constexpr int kHelpButtonId = 65535;

enum class ControlKind : uint8_t {
  kStaticText,
  kEntryField,
  kGroupBox,
  kListBox,
  kComboBox,
  kPushButton,
  kCheckBox,
  kRadioButton,
  kBitmap,  // a static picture; its text is "#" and the bitmap id
};

// Control styles.
inline constexpr uint32_t kStyleReadOnly = 1u << 0;     // entry field
inline constexpr uint32_t kStyleAlignLeft = 1u << 1;    // entry field
inline constexpr uint32_t kStyleAlignRight = 1u << 2;   // entry field
inline constexpr uint32_t kStyleAutoScroll = 1u << 3;   // entry field
inline constexpr uint32_t kStyleMargin = 1u << 4;       // entry field
inline constexpr uint32_t kStyleMultipleSel = 1u << 5;  // list box
inline constexpr uint32_t kStyleSimpleCombo = 1u << 6;  // combo box: entry with a list always shown
inline constexpr uint32_t kStyleAuto = 1u << 7;         // check box / radio button toggles itself
inline constexpr uint32_t kStyleDefault = 1u << 8;      // push button: the default button
inline constexpr uint32_t kStyleHelp = 1u << 9;         // push button: a help button

// Keyboard flags of a control.
inline constexpr uint8_t kFlagGroup = 1u << 0;    // starts a group
inline constexpr uint8_t kFlagTabStop = 1u << 1;  // reached with the Tab key

struct ControlTemplate {
  int id;
  ControlKind kind;
  const char* text;  // "~" marks the mnemonic letter; "" for none
  int x, y, width, height;
  uint32_t style;
  uint8_t flags;
};

// Frame styles of a dialog.
inline constexpr uint32_t kFrameTitleBar = 1u << 0;
inline constexpr uint32_t kFrameSysMenu = 1u << 1;
inline constexpr uint32_t kFrameDialogBorder = 1u << 2;
inline constexpr uint32_t kFrameThinBorder = 1u << 3;
inline constexpr uint32_t kFrameVisible = 1u << 4;  // shown when loaded

struct DialogTemplate {
  int id;
  const char* title;
  int width, height;  // dialog units
  uint32_t frame;
  std::span<const ControlTemplate> controls;
};

extern const DialogTemplate kEditProfileDialog;  // 100
extern const DialogTemplate kAboutDialog;        // 200
extern const DialogTemplate kInformationDialog;  // 300
extern const DialogTemplate kExportDialog;       // 400

// The template with the given id, or null.
const DialogTemplate* FindDialogTemplate(int id);
// The control with the given id in a template, or null.
const ControlTemplate* FindControl(const DialogTemplate& dialog, int id);

}  // namespace vk
