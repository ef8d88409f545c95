/*
 * Moves profile data between byte strings and the widgets of a dialog, and wires the buttons that
 * edit the extension list. Filling turns drive letters and extensions into list items, and the
 * reading functions turn the items back into letters and bytes. Add, Remove and Enter all take the
 * typed text through EnteredExtension, so they compare the same normalized form. The state lives
 * in the widgets themselves, so a caller fills the lists before the user edits and reads them
 * afterwards.
 */
#include "ui/dialogs/profile_controls.h"

#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "database/extension_rule.h"
#include "resources/dialogs/dialog_template.h"
#include "ui/dialogs/dialog_builder.h"
#include "ui/dialogs/help_window.h"

namespace vk::ui {

QString FromSystemText(std::string_view text) {
  return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToSystemText(const QString& text) { return text.toLocal8Bit().toStdString(); }

std::string EditedSystemText(const QString& shown, const std::string& original) {
  // Decodes the original again and compares the results as shown, so bytes that decode with loss
  // still count as unedited.
  return shown == FromSystemText(original) ? original : ToSystemText(shown);
}

void FillDriveList(QListWidget* list, std::string_view available, std::string_view selected) {
  for (char letter : available) {
    // Constructing the item with the list inserts it and gives the list ownership. This must come
    // before setSelected, which has no effect on an item outside a list.
    auto* item = new QListWidgetItem(QStringLiteral("[%1:]").arg(QLatin1Char(letter)), list);
    item->setSelected(selected.find(letter) != std::string_view::npos);
  }
}

std::string SelectedDrives(const QListWidget* list) {
  std::string drives;
  for (int row = 0; row < list->count(); ++row) {
    const QListWidgetItem* item = list->item(row);
    // In "[C:]" index 1 is the C; the size check keeps at(1) within the text.
    if (item->isSelected() && item->text().size() > 1) drives += item->text().at(1).toLatin1();
  }
  return drives;
}

QString EnteredExtension(const SimpleComboBox* combo) {
  return FromSystemText(ProfileExtension(ToSystemText(combo->entry()->text())));
}

void AddEnteredExtension(SimpleComboBox* combo) {
  const QString extension = EnteredExtension(combo);
  if (!extension.isEmpty() && combo->FindIgnoringCase(extension) < 0) {
    combo->InsertSorted(extension);
  }
}

void RemoveEnteredExtension(SimpleComboBox* combo) {
  const QString extension = EnteredExtension(combo);
  if (extension.isEmpty()) return;
  const int row = combo->FindIgnoringCase(extension);
  if (row >= 0) combo->RemoveRow(row);
}

void RemoveAllExtensions(SimpleComboBox* combo) {
  // The count is read once, before the rows start to go; with 3 rows, row 0 is removed three
  // times.
  for (int n = combo->list()->count(); n > 0; --n) combo->RemoveRow(0);
}

void FillExtensionList(SimpleComboBox* combo, const std::vector<std::string>& extensions) {
  for (const std::string& extension : extensions) {
    // Passes bytes rather than decoded text, so ExtensionItems can return them unchanged. Unlike
    // AddEnteredExtension, this does not look for duplicates first.
    combo->InsertSortedBytes(
        QByteArray(extension.data(), static_cast<qsizetype>(extension.size())));
  }
}

std::vector<std::string> ExtensionItems(const SimpleComboBox* combo) {
  std::vector<std::string> items;
  for (const QByteArray& bytes : combo->ItemBytes()) items.push_back(bytes.toStdString());
  return items;
}

namespace {

// Enter in an entry that feeds a list adds the entry's text, as its Add button does:
// the dialog's default button would close the dialog and drop what was typed.
class EnterAdds : public QObject {
 public:
  // The entry is the filter's parent, so it deletes the filter along with itself.
  EnterAdds(QLineEdit* entry, std::function<void()> add) : QObject(entry), add_(std::move(add)) {
    entry->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      // Key_Return is the main key, Key_Enter the one on the keypad.
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        add_();
        // Returning true ends the event here, before the entry or the dialog can handle it.
        return true;
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> add_;
};

}  // namespace

void AddOnEnter(QLineEdit* entry, std::function<void()> add) {
  new EnterAdds(entry, std::move(add));
}

void ConnectProfileDialogButtons(QDialog* dialog, int dialog_id, SimpleComboBox* combo,
                                 const ProfileDialogButtons& ids) {
  // The dialog is the context object, so the connection ends with it. The lambdas hold a bare
  // pointer to the combo box, which must stay alive as long as they can be called.
  QObject::connect(Control<QPushButton>(dialog, ids.add_extension), &QPushButton::clicked, dialog,
                   [combo] { AddEnteredExtension(combo); });
  QObject::connect(Control<QPushButton>(dialog, ids.remove_extension), &QPushButton::clicked,
                   dialog, [combo] { RemoveEnteredExtension(combo); });
  QObject::connect(Control<QPushButton>(dialog, ids.remove_all), &QPushButton::clicked, dialog,
                   [combo] { RemoveAllExtensions(combo); });
  AddOnEnter(combo->entry(), [combo] { AddEnteredExtension(combo); });
  QObject::connect(Control<QPushButton>(dialog, kOkButtonId), &QPushButton::clicked, dialog,
                   &QDialog::accept);
  QObject::connect(Control<QPushButton>(dialog, kCancelButtonId), &QPushButton::clicked, dialog,
                   &QDialog::reject);
  // The dialog is passed as the asker too, so that the help window is placed beside it.
  QObject::connect(Control<QPushButton>(dialog, kHelpButtonId), &QPushButton::clicked, dialog,
                   [dialog, dialog_id] { HelpWindow::Instance().ShowExtended(dialog_id, dialog); });
}

}  // namespace vk::ui
