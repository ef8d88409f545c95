// The drive list and the extension list that the Edit Profile and Export dialogs share.
#pragma once

#include <QString>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QDialog;
class QLineEdit;
class QListWidget;

namespace vk::ui {

class SimpleComboBox;

// One item "[C:]" per available drive, in order; selected when in `selected`. Letters
// of `selected` that are not available appear nowhere.
void FillDriveList(QListWidget* list, std::string_view available, std::string_view selected);
// The letters of the selected items, in list order (each item's second character).
std::string SelectedDrives(const QListWidget* list);

// The entry's text as an extension, by the rule of the extension filters: a leading
// full stop dropped, at most the first 3 characters, blanks at both ends removed,
// upper-cased with FixedUpperCase; empty (nothing to add) when a full stop remains.
QString EnteredExtension(const SimpleComboBox* combo);
// "Add Extension": inserts the entered extension in sorted order unless it is empty or
// already listed (ignoring case). The entry keeps its text.
void AddEnteredExtension(SimpleComboBox* combo);
// "Remove Extension": deletes the listed item equal to the entered extension.
void RemoveEnteredExtension(SimpleComboBox* combo);
// "Remove All": deletes the first item until the list is empty.
void RemoveAllExtensions(SimpleComboBox* combo);
// Fills the list with the extensions, each at its sorted place.
void FillExtensionList(SimpleComboBox* combo, const std::vector<std::string>& extensions);
// The listed extensions, first to last, each with the bytes it was filled in with.
std::vector<std::string> ExtensionItems(const SimpleComboBox* combo);

// Enter (either key) in the entry calls `add` and goes no further: it neither presses the
// dialog's default button nor closes the dialog.
void AddOnEnter(QLineEdit* entry, std::function<void()> add);

// Wires a profile dialog's buttons: Add Extension, Remove Extension and Remove All to its
// extension list (Enter in its entry adds too), "~Ok" and "~Cancel" to accept and
// reject, "~Help" to the dialog's extended help panel.
struct ProfileDialogButtons {
  int add_extension;
  int remove_extension;
  int remove_all;
};
void ConnectProfileDialogButtons(QDialog* dialog, int dialog_id, SimpleComboBox* combo,
                                 const ProfileDialogButtons& ids);

// Texts between the system's byte strings and Qt, in the host's encoding (as the main
// window shows them).
QString FromSystemText(std::string_view text);
std::string ToSystemText(const QString& text);
// A field's text back in bytes: the original bytes while the field still shows them, so
// a text that the host's encoding cannot show exactly survives a dialog unchanged.
std::string EditedSystemText(const QString& shown, const std::string& original);

}  // namespace vk::ui
