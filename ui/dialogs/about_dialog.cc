#include "ui/dialogs/about_dialog.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

#include "md5/md5.h"
#include "resources/dialogs/dialog_template.h"
#include "ui/dialogs/dialog_builder.h"
#include "ui/dialogs/pictures.h"
#include "ui/font_text.h"

namespace vk::ui {
namespace {

constexpr int kPicture = 201;
constexpr int kVersion = 202;

}  // namespace

std::string AboutVersionLine(std::string_view md5_version) {
  std::string line(kProgramVersionText);
  line += ", ";
  line += md5_version;
  if (line.size() > kMaxVersionLineLength) line.resize(kMaxVersionLineLength);
  return line;
}

AboutDialog::AboutDialog(QWidget* owner) : AboutDialog(owner, ProductPicture(), &MD5VERSION) {}

AboutDialog::AboutDialog(QWidget* owner, const QPixmap& picture, VersionSource md5_version)
    : QDialog(owner) {
  BuildDialog(kAboutDialog, this);

  const char* md5_text = md5_version ? md5_version() : nullptr;
  auto* version = Control<QLabel>(this, kVersion);
  version->setText(QString::fromLatin1(AboutVersionLine(md5_text ? md5_text : "")));

  // The picture at its natural size, its lower left corner where the template put it.
  auto* picture_label = Control<QLabel>(this, kPicture);
  const QRect drawn = picture_label->geometry();
  picture_label->setPixmap(picture);
  picture_label->setGeometry(drawn.left(), drawn.bottom() + 1 - picture.height(), picture.width(),
                             picture.height());

  if (std::optional<QFont> font = FontFromText(kWindowFontText)) setFont(*font);

  const QSize size(picture.width() + 20, picture.height() + 60);
  ResizeKeepingBottomLeft(this, size);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // Centred as the desktop counts, from its lower left corner.
    const QRect desktop = screen->geometry();
    const int x = (desktop.width() - size.width()) / 2;
    const int y_from_bottom = (desktop.height() - size.height()) / 2;
    move(desktop.left() + x, desktop.top() + desktop.height() - size.height() - y_from_bottom);
  }
  version->resize(size.width() - version->x() - 4, version->height());

  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  setPalette(white);
  setAutoFillBackground(true);

  connect(Control<QPushButton>(this, kOkButtonId), &QPushButton::clicked, this, &QDialog::accept);
}

void AboutDialog::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  // The thin border of a box without a title bar.
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::WindowText));
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void RunAboutDialog(QWidget* owner) {
  AboutDialog dialog(owner);
  // Modal to its owner only, like the other dialogs of the main window.
  dialog.setWindowModality(Qt::WindowModal);
  dialog.exec();
}

}  // namespace vk::ui
