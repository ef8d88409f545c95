#include "ui/dialogs/help_window.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTextBrowser>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "resources/dialogs/dialog_template.h"
#include "resources/help/help_tables.h"
#include "resources/menu/menu_11000.h"

namespace vk::ui {
namespace {

constexpr char kContentsPage[] = "contents.html";
constexpr char kMenuIdProperty[] = "vkMenuId";
constexpr QSize kHelpSize(560, 480);

// Serves the compiled-in pages, so that links between them work as plain file links.
class HelpBrowser : public QTextBrowser {
 public:
  explicit HelpBrowser(QWidget* parent) : QTextBrowser(parent) {}

  QVariant loadResource(int type, const QUrl& name) override {
    if (type == QTextDocument::HtmlResource) {
      const QString file = name.fileName();
      if (file == QLatin1String(kContentsPage)) return ContentsPage();
      const std::string_view page = HelpPage(file.toStdString());
      if (!page.empty()) return QString::fromUtf8(page.data(), static_cast<qsizetype>(page.size()));
    }
    return QTextBrowser::loadResource(type, name);
  }

 private:
  // Every panel, grouped by the window it belongs to; the menu commands in the order of
  // the menu bar, each under its menu.
  static QString ContentsPage() {
    QString html =
        QStringLiteral("<html><head><title>Contents</title></head><body><h2>Varkolen Help</h2>");
    const struct {
      int first, last;
      const char* heading;
    } groups[] = {{5100, 5102, "Overview"},
                  {5200, 5299, "Menu Commands"},
                  {5300, 5399, "Edit Profile Dialog"},
                  {5400, 5499, "Export Dialog"}};
    for (const auto& group : groups) {
      // Without margins of its own a list puts its bottom margin under its last item's
      // first line, which for the Help Menu is above the item nested in it.
      html += QStringLiteral("<h3>%1</h3><ul style=\"margin-top:0px; margin-bottom:0px\">")
                  .arg(QLatin1String(group.heading));
      if (group.first == 5200) {
        html += MenuContents(group.first, group.last);
      } else {
        for (const HelpPanel& panel : HelpPanels()) {
          if (panel.id >= group.first && panel.id <= group.last) html += Item(panel);
        }
      }
      html += QStringLiteral("</ul>");
    }
    return html + QStringLiteral("</body></html>");
  }

  static QString Item(const HelpPanel& panel) {
    return QStringLiteral("<li><a href=\"%1\">%2</a></li>")
        .arg(QLatin1String(panel.file), QString::fromLatin1(panel.title).toHtmlEscaped());
  }

  static QString MenuContents(int first, int last) {
    // The Help menu names no panel in the menu table; its page is this one.
    constexpr int kHelpMenuPanel = 5211;
    QString html;
    std::vector<int> listed;
    bool in_submenu = false;
    for (const menu::MenuItem& item : menu::kMainMenu) {
      if (item.kind == menu::ItemKind::kSubmenu) {
        if (in_submenu) html += QStringLiteral("</ul></li>");
        in_submenu = false;
        const HelpPanel* panel =
            FindHelpPanel(item.id == menu::kHelp ? kHelpMenuPanel : item.help_panel);
        if (!panel) continue;
        QString entry = Item(*panel);
        entry.chop(5);  // "</li>": the menu's items follow inside it
        html += entry + QStringLiteral("<ul>");
        in_submenu = true;
        listed.push_back(panel->id);
      } else if (const HelpPanel* panel = FindHelpPanel(item.help_panel)) {
        html += Item(*panel);
        listed.push_back(panel->id);
      }
    }
    if (in_submenu) html += QStringLiteral("</ul></li>");
    // A page of the group that the menu does not lead to still has its place.
    for (const HelpPanel& panel : HelpPanels()) {
      if (panel.id < first || panel.id > last) continue;
      if (std::find(listed.begin(), listed.end(), panel.id) == listed.end()) html += Item(panel);
    }
    return html;
  }
};

int MenuIdOf(const QAction* action) {
  if (!action) return -1;
  bool ok = false;
  int id = action->property(kMenuIdProperty).toInt(&ok);
  if (ok) return id;
  id = action->objectName().toInt(&ok);
  if (ok) return id;
  id = action->data().toInt(&ok);
  return ok ? id : -1;
}

// The id of the window whose help applies to a dialog: its own row of table 5000, or
// the main window's for a dialog the main window owns (the About box).
int HelpWindowIdOf(int dialog_id) {
  if (FindHelpTableRow(dialog_id)) return dialog_id;
  return dialog_id == kAboutDialogId ? kMainWindowHelpId : 0;
}

class F1Filter : public QObject {
 public:
  using QObject::QObject;

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_F1 ||
        static_cast<QKeyEvent*>(event)->isAutoRepeat()) {
      return false;
    }
    return Handle(watched);
  }

 private:
  static bool Handle(QObject* watched) {
    HelpWindow& help = HelpWindow::Instance();
    // A highlighted menu item.
    QWidget* popup = QApplication::activePopupWidget();
    if (auto* menu = qobject_cast<QMenu*>(popup ? popup : qobject_cast<QWidget*>(watched))) {
      // Nothing highlighted inside an open submenu: the submenu's own item.
      const int id = MenuIdOf(menu->activeAction() ? menu->activeAction() : menu->menuAction());
      if (id > 0 && help.ShowForMenuItem(id)) return true;
      return help.ShowExtended(kMainWindowHelpId);
    }
    if (auto* bar = qobject_cast<QMenuBar*>(watched); bar && bar->activeAction()) {
      const int id =
          MenuIdOf(bar->activeAction()->menu() ? bar->activeAction()->menu()->menuAction()
                                               : bar->activeAction());
      if (id > 0 && help.ShowForMenuItem(id)) return true;
      return help.ShowExtended(kMainWindowHelpId);
    }
    // The focused control of a dialog.
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
      QWidget* dialog = w->parentWidget();
      if (!dialog || !dialog->property("vkDialogId").isValid()) continue;
      const int window_id = HelpWindowIdOf(dialog->property("vkDialogId").toInt());
      if (window_id == 0) return false;
      bool ok = false;
      const int control_id = w->objectName().toInt(&ok);
      return help.ShowForControl(window_id, ok ? control_id : -1);
    }
    if (qobject_cast<QMainWindow*>(QApplication::activeWindow())) {
      return help.ShowExtended(kMainWindowHelpId);
    }
    return false;
  }
};

}  // namespace

void SetMenuItemId(QAction* action, int menu_id) { action->setProperty(kMenuIdProperty, menu_id); }

HelpWindow& HelpWindow::Instance() {
  static HelpWindow* window = new HelpWindow();  // lives as long as the program
  return *window;
}

void HelpWindow::InstallF1Handler(QApplication& app) {
  static QApplication* installed = nullptr;
  if (installed == &app) return;
  installed = &app;
  app.installEventFilter(new F1Filter(&app));
}

HelpWindow::HelpWindow() : QWidget(nullptr, Qt::Window), browser_(new HelpBrowser(this)) {
  setWindowTitle(QStringLiteral("Varkolen Hilfe"));
  setObjectName(QStringLiteral("VarkolenHelp"));
  resize(kHelpSize);
  auto* tools = new QToolBar(this);
  tools->addAction(QStringLiteral("Contents"), this,
                   [this] { browser_->setSource(QUrl(QLatin1String(kContentsPage))); });
  QAction* back = tools->addAction(QStringLiteral("Back"), browser_, &QTextBrowser::backward);
  QAction* forward = tools->addAction(QStringLiteral("Forward"), browser_, &QTextBrowser::forward);
  back->setEnabled(false);
  forward->setEnabled(false);
  connect(browser_, &QTextBrowser::backwardAvailable, back, &QAction::setEnabled);
  connect(browser_, &QTextBrowser::forwardAvailable, forward, &QAction::setEnabled);
  connect(browser_, &QTextBrowser::sourceChanged, this, [this](const QUrl& url) {
    bool ok = false;
    const int panel = url.fileName().section(QLatin1Char('.'), 0, 0).toInt(&ok);
    current_panel_ = ok ? panel : 0;
  });
  browser_->setOpenExternalLinks(false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(tools);
  layout->addWidget(browser_);
}

void HelpWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

QRect HelpPlace(const QRect& asker, const QRect& buttons, const QSize& help, const QRect& area) {
  enum Side { kRightOf, kLeftOf, kAbove, kBelow };
  struct Region {
    Side side;
    QRect rect;
  };
  const auto right_of = [&](int x) {
    return Region{kRightOf, QRect(QPoint(x + 1, area.top()), area.bottomRight()) & area};
  };
  const auto left_of = [&](int x) {
    return Region{kLeftOf, QRect(area.topLeft(), QPoint(x - 1, area.bottom())) & area};
  };
  const auto above = [&](int y) {
    return Region{kAbove, QRect(area.topLeft(), QPoint(area.right(), y - 1)) & area};
  };
  const auto below = [&](int y) {
    return Region{kBelow, QRect(QPoint(area.left(), y + 1), area.bottomRight()) & area};
  };
  // The help as large as it is, or as the region allows, next to what it avoids.
  const auto place = [&](const Region& region) {
    const QRect& r = region.rect;
    if (r.isEmpty()) return QRect();
    const int width = std::min(help.width(), r.width());
    const int height = std::min(help.height(), r.height());
    int x = std::clamp(asker.left(), r.left(), r.right() - width + 1);
    int y = std::clamp(asker.top(), r.top(), r.bottom() - height + 1);
    if (region.side == kRightOf) x = r.left();
    if (region.side == kLeftOf) x = r.right() - width + 1;
    if (region.side == kAbove) y = r.bottom() - height + 1;
    if (region.side == kBelow) y = r.top();
    return QRect(x, y, width, height);
  };
  // Beside the whole window, where a page of a useful width fits.
  const int narrowest = std::min(help.width(), 320);
  const Region beside_right = right_of(asker.right()), beside_left = left_of(asker.left());
  const bool right_first = beside_right.rect.width() >= beside_left.rect.width();
  for (const Region& region :
       {right_first ? beside_right : beside_left, right_first ? beside_left : beside_right}) {
    const QRect r = place(region);
    if (r.width() >= narrowest) return r;
  }
  // Else over the window but not over its buttons: the largest room around them.
  QRect best;
  for (const Region& region : {left_of(buttons.left()), right_of(buttons.right()),
                               above(buttons.top()), below(buttons.bottom())}) {
    const QRect r = place(region);
    if (qint64(r.width()) * r.height() > qint64(best.width()) * best.height()) best = r;
  }
  if (!best.isEmpty()) return best;
  return QRect(area.topLeft(), help.boundedTo(area.size()));
}

namespace {

// The part of a window that the help must leave free: its push buttons, else all of it.
QRect ButtonsOf(const QWidget* window) {
  QRect buttons;
  for (const QPushButton* button : window->findChildren<QPushButton*>()) {
    if (button->isVisible()) buttons |= QRect(button->mapToGlobal(QPoint(0, 0)), button->size());
  }
  return buttons.isEmpty() ? window->frameGeometry() : buttons;
}

}  // namespace

bool HelpWindow::ShowPanel(int panel, QWidget* asker) {
  const HelpPanel* page = FindHelpPanel(panel);
  if (!page) return false;
  if (!asker) asker = QApplication::activeWindow();
  if (asker) asker = asker->window();
  if (asker && asker != this && asker->isVisible()) {
    const QRect beside = asker->frameGeometry();
    if (!isVisible() || frameGeometry().intersects(beside)) {
      const QScreen* screen = asker->screen();
      const QRect area = screen ? screen->availableGeometry() : beside;
      // The frame's extents are the window manager's; geometry is what Qt places.
      const QMargins frame(geometry().left() - frameGeometry().left(),
                           geometry().top() - frameGeometry().top(),
                           frameGeometry().right() - geometry().right(),
                           frameGeometry().bottom() - geometry().bottom());
      // A window narrowed to fit beside one dialog comes back to its size beside another.
      const QSize wanted = size().expandedTo(kHelpSize);
      const QRect outer = HelpPlace(beside, ButtonsOf(asker), wanted.grownBy(frame), area);
      setGeometry(outer.marginsRemoved(frame));
    }
  }
  browser_->setSource(QUrl(QLatin1String(page->file)));
  current_panel_ = panel;
  // A help window the user minimized comes back: show() alone leaves it an icon.
  setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
  return true;
}

bool HelpWindow::ShowForMenuItem(int menu_id) {
  return ShowPanel(HelpPanelFor(kMainWindowHelpId, menu_id));
}

bool HelpWindow::ShowForControl(int dialog_id, int control_id) {
  const int panel = HelpPanelFor(dialog_id, control_id);
  return ShowPanel(panel ? panel : ExtendedHelpPanel(dialog_id));
}

bool HelpWindow::ShowExtended(int window_id, QWidget* asker) {
  return ShowPanel(ExtendedHelpPanel(window_id), asker);
}

}  // namespace vk::ui
