// The help window, titled "Varkolen Hilfe": one page per help panel, shown by the help
// tables. F1 on a menu item shows the item's panel, F1 in a dialog the panel of its
// focused control (the dialog's extended panel when the control has none); the
// "~Extended Help" item and the dialogs' "~Help" buttons show the extended panel.
#pragma once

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
  bool ShowPanel(int panel);
  // A menu item of the main window (help subtable 5001).
  bool ShowForMenuItem(int menu_id);
  // A control of a dialog (100, 400); falls back to the dialog's extended panel.
  bool ShowForControl(int dialog_id, int control_id);
  // The extended panel of a window: 11000 (main window), 100, 400.
  bool ShowExtended(int window_id);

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

// Marks a menu action with its menu item id, for F1 on it.
void SetMenuItemId(class QAction* action, int menu_id);

}  // namespace vk::ui
