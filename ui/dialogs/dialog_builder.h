// Turns a dialog template (resources/dialogs) into Qt widgets: every control becomes a
// child widget named by its id, placed by its dialog units. A dialog unit is a quarter
// of the dialog font's average character width across and an eighth of its height
// down; y is turned to count from the top. The template's size is the dialog's client
// area (the window manager adds the frame around it).
#pragma once

#include <QLineEdit>
#include <QListWidget>
#include <QRect>
#include <QString>
#include <QWidget>

#include "resources/dialogs/dialog_template.h"

class QDialog;
class QFont;

namespace vk::ui {

// "~Ok" becomes "&Ok"; a literal "&" becomes "&&".
QString MnemonicText(const char* text);

// Dialog units of a font.
struct DialogUnits {
  int char_width;   // average character width in pixels
  int char_height;  // line height in pixels

  int X(int du) const { return (du * char_width + 2) / 4; }
  int Y(int du) const { return (du * char_height + 4) / 8; }
  QSize Size(int width, int height) const { return {X(width), Y(height)}; }
  // A control's rectangle in pixels inside a dialog of the given height (dialog units),
  // y counted from the top.
  QRect Rect(int dialog_height, int x, int y, int width, int height) const;
};
DialogUnits DialogUnitsOf(const QFont& font);

// An entry field with its list always shown below it (a "simple" combo box): choosing
// a list item, with the mouse or with the Up and Down keys in the entry, puts its text
// into the entry.
class SimpleComboBox : public QWidget {
  Q_OBJECT
 public:
  explicit SimpleComboBox(QWidget* parent = nullptr);
  QLineEdit* entry() const { return entry_; }
  QListWidget* list() const { return list_; }
  // Inserts at the place that keeps the list in ascending byte-wise order.
  void InsertSorted(const QString& text);
  // The same for a text in the system's bytes. The item keeps them, so a text that the
  // host's encoding shows only approximately comes back from ItemBytes unchanged.
  void InsertSortedBytes(const QByteArray& bytes);
  // The row of the item equal to text ignoring case as a whole; -1 when none.
  int FindIgnoringCase(const QString& text) const;
  // Deletes one item; the entry keeps its text.
  void RemoveRow(int row);
  QStringList Items() const;
  // Every item in the system's bytes, first to last.
  QList<QByteArray> ItemBytes() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLineEdit* entry_;
  QListWidget* list_;
  void Insert(const QString& text, const QByteArray& bytes);

  bool editing_list_ = false;  // the list is being changed, not chosen from
};

// Sets the dialog's title, size and frame from the template and creates its controls
// in template order (which becomes the Tab order). The dialog gets the property
// "vkDialogId" with the template id. Call after the dialog's font is set.
void BuildDialog(const DialogTemplate& dialog_template, QDialog* dialog);

// The control of a built dialog by its id, or null.
QWidget* ControlById(const QWidget* dialog, int id);
template <class T>
T* Control(const QWidget* dialog, int id) {
  return qobject_cast<T*>(ControlById(dialog, id));
}

// Resizes a dialog the way the templates count: every control keeps its distance from
// the lower left corner.
void ResizeKeepingBottomLeft(QWidget* dialog, QSize size);

}  // namespace vk::ui
