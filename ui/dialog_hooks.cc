/*
 * Supplies a default set of dialog hooks that need no real dialogs: message boxes, a picture drawn
 * in code and a help hook that does nothing. The edit and export hooks report Cancel, so their
 * callers' data stays untouched. finish_checks is left empty, so a caller must test it before
 * calling.
 */
#include "ui/dialog_hooks.h"

#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "scanner/check/single_file_check.h"

namespace vk::ui {

namespace {

void PlaceholderBox(QWidget* owner, const QString& text) {
  QMessageBox box(QMessageBox::Information, QStringLiteral("Varkolen"), text, QMessageBox::Ok,
                  owner);
  box.exec();
}

}  // namespace

QPixmap GeneratedPicture(int id) {
  // A shield with a check mark; the animation frames turn a sweep around it.
  const bool frame = id >= 2000 && id < 2020;
  const int size = frame ? 64 : 256;
  QPixmap pixmap(size, size);
  pixmap.fill(QColor(204, 204, 204));
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // All coordinates below are on a 64 x 64 grid; s is 1 for a frame and 4 for the large picture.
  const double s = size / 64.0;
  QPainterPath shield;
  shield.moveTo(32 * s, 6 * s);
  shield.lineTo(54 * s, 14 * s);
  shield.cubicTo(54 * s, 36 * s, 46 * s, 50 * s, 32 * s, 58 * s);
  shield.cubicTo(18 * s, 50 * s, 10 * s, 36 * s, 10 * s, 14 * s);
  shield.closeSubpath();
  p.setPen(QPen(QColor(40, 40, 90), 2 * s));
  p.setBrush(QColor(60, 90, 160));
  p.drawPath(shield);
  if (frame) {
    // Twenty frames of 18 degrees make one full turn. drawPie counts sixteenths of a degree
    // anticlockwise from three o'clock, so id 2000 starts at the top and id 2005 (90 degrees) at
    // the right.
    const double angle = (id - 2000) * 18.0;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 90));
    p.drawPie(QRectF(12 * s, 12 * s, 40 * s, 40 * s), static_cast<int>((90 - angle) * 16),
              -60 * 16);
  }
  p.setPen(QPen(QColor(250, 250, 250), 5 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  // Otherwise the open check mark path would be filled as well as stroked.
  p.setBrush(Qt::NoBrush);
  QPainterPath check;
  check.moveTo(22 * s, 32 * s);
  check.lineTo(30 * s, 40 * s);
  check.lineTo(43 * s, 23 * s);
  p.drawPath(check);
  return pixmap;
}

DialogHooks PlaceholderDialogHooks() {
  DialogHooks hooks;
  hooks.edit_profile = [](QWidget* owner, Profile&, bool*) {
    PlaceholderBox(owner, QStringLiteral("Edit Profile"));
    return 2;
  };
  hooks.about = [](QWidget* owner) {
    PlaceholderBox(owner, QStringLiteral("Varkolen\nVersion 1.2"));
  };
  hooks.export_dialog = [](QWidget* owner, const Profile&, ExportSettings&) {
    PlaceholderBox(owner, QStringLiteral("Export"));
    return 2;
  };
  hooks.check_file = [](QWidget* owner, const CheckIo&, const std::string& name) {
    // A name that does not resolve shows the resolver's message and ends there; only a resolved
    // one reaches the Information box.
    ResolvedName resolved = ResolveCheckName(name);
    if (resolved.status != NameStatus::kOk) {
      PlaceholderBox(owner, QString::fromLocal8Bit(resolved.message.c_str()));
      return;
    }
    PlaceholderBox(owner,
                   QStringLiteral("Information\n") + QString::fromLocal8Bit(resolved.name.c_str()));
  };
  // An empty body rather than an unset hook, as calling an empty std::function throws.
  hooks.show_help = [](QWidget*, int) {};
  hooks.picture = [](int id) { return GeneratedPicture(id); };
  return hooks;
}

}  // namespace vk::ui
