// The help window, titled "Varkolen Hilfe": one page per help panel, shown by the help
// tables. F1 on a menu item shows the item's panel, F1 in a dialog the panel of its
// focused control (the dialog's extended panel when the control has none); the
// "~Extended Help" item and the dialogs' "~Help" buttons show the extended panel.
#pragma once

#include <QRect>
#include <QWidget>

class QApplication;
class QKeyEvent;
class QTextBrowser;

namespace vk::ui {

class HelpWindow : public QWidget {
  Q_OBJECT
 public:
  // The process's help window, made on first use. Main thread only.
  static HelpWindow& Instance();
  // Routes F1 of the whole application to the help window (a second call does nothing).
  static void InstallF1Handler(QApplication& app);

  // Shows a panel and brings the window to the front; false when there is no such page.
  // Opening, or lying over the window that asked (`asker`, else the active window), it
  // goes beside that window (HelpPlace).
  bool ShowPanel(int panel, QWidget* asker = nullptr);
  // A menu item of the main window (help subtable 5001).
  bool ShowForMenuItem(int menu_id);
  // A control of a dialog (100, 400); falls back to the dialog's extended panel.
  bool ShowForControl(int dialog_id, int control_id);
  // The extended panel of a window: 11000 (main window), 100, 400.
  bool ShowExtended(int window_id, QWidget* asker = nullptr);

  // The panel shown now, 0 before the first.
  int CurrentPanel() const { return current_panel_; }
  QTextBrowser* browser() const { return browser_; }

 protected:
  // Esc closes the window, as it closes a dialog.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  HelpWindow();
  QTextBrowser* browser_;
  int current_panel_ = 0;
};

// Where the help window goes: beside the window that asked (its frame `asker`), on the
// side of it with more room on the screen area, as wide as that room allows down to 320
// pixels. With less room on both sides, over the window but clear of its `buttons`, in
// the largest room around them. Its top is the asker's, moved as far as it takes to
// fit; the result lies inside the area. `help` is the help window's frame size.
QRect HelpPlace(const QRect& asker, const QRect& buttons, const QSize& help, const QRect& area);

// Marks a menu action with its menu item id, for F1 on it.
void SetMenuItemId(class QAction* action, int menu_id);

}  // namespace vk::ui
