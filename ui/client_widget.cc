/*
 * Builds the client area and switches it between two modes held in one flag, minimized_. The
 * constructor creates the lists before the fields, colours them and places them once. After that,
 * resizes and SetMinimized lead back to PlaceChildren, while painting either fills the background
 * or draws the picture that frame_ supplies.
 */
#include "ui/client_widget.h"

#include <QPaintEvent>
#include <QPainter>

#include "resources/strings/strings.h"
#include "ui/client_layout.h"
#include "ui/message_list.h"

namespace vk::ui {

namespace {

QLabel* MakeField(QWidget* parent, const std::string& text, Qt::Alignment align) {
  // Title texts are read into a 20-byte buffer: at most 19 characters.
  auto* label = new QLabel(QString::fromLocal8Bit(text.substr(0, 19).c_str()), parent);
  // A temporary name: the constructor gives each field its own afterwards.
  label->setObjectName(QStringLiteral("0"));
  label->setAlignment(align | Qt::AlignVCenter);
  // Without this a child label does not paint its Window colour.
  label->setAutoFillBackground(true);
  QPalette p = label->palette();
  p.setColor(QPalette::Window, kPaleGray);
  label->setPalette(p);
  return label;
}

// Sets both text roles, since labels draw with WindowText and entry or item widgets with Text.
void SetForeground(QWidget* w, const QColor& color) {
  QPalette p = w->palette();
  p.setColor(QPalette::WindowText, color);
  p.setColor(QPalette::Text, color);
  w->setPalette(p);
}

}  // namespace

ClientWidget::ClientWidget(Prompter* prompter, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("client"));
  warnings_ = new MessageList(kWarningsListId, prompter, this);
  information_ = new MessageList(kInformationListId, prompter, this);
  warnings_title_ = MakeField(this, LoadText(kTextWarningsTitle), Qt::AlignLeft);
  information_title_ = MakeField(this, LoadText(kTextInformationTitle), Qt::AlignLeft);
  status_ = MakeField(this, std::string(), Qt::AlignRight);
  warnings_title_->setObjectName(QStringLiteral("warnings-title"));
  information_title_->setObjectName(QStringLiteral("information-title"));
  status_->setObjectName(QStringLiteral("status"));
  SetForeground(warnings_title_, kRed);
  // Only the lines: the list's scroll bars keep the colours of the other list's.
  QPalette lines = warnings_->palette();
  lines.setColor(QPalette::Text, kRed);
  warnings_->setPalette(lines);
  PlaceChildren();
}

void ClientWidget::PlaceChildren() {
  const int w = width();
  const int h = height();
  // The lists first; the fields follow the lists' real geometry.
  warnings_->setGeometry(WarningsListRect(w, h));
  information_->setGeometry(InformationListRect(w, h));
  warnings_->show();
  information_->show();
  // For a 600 x 400 client the lists start at y 30 and 220, so their fields start at 8 and 198;
  // the status field begins at x 290.
  TitleRects t = TitleFieldRects(warnings_->geometry(), information_->geometry());
  warnings_title_->setGeometry(t.warnings_title);
  information_title_->setGeometry(t.information_title);
  status_->setGeometry(t.status);
  warnings_title_->show();
  information_title_->show();
  status_->show();
}

void ClientWidget::SetMinimized(bool minimized) {
  // Set first, because the resize and paint handlers choose their branch by it.
  minimized_ = minimized;
  if (minimized) {
    for (QWidget* child :
         {static_cast<QWidget*>(warnings_), static_cast<QWidget*>(information_),
          static_cast<QWidget*>(warnings_title_), static_cast<QWidget*>(information_title_),
          static_cast<QWidget*>(status_)})
      child->hide();
  } else {
    // Resizes during the minimized state placed nothing, so the geometry is worked out again from
    // the present size.
    PlaceChildren();
  }
  update();
}

void ClientWidget::resizeEvent(QResizeEvent*) {
  if (!minimized_) PlaceChildren();
}

void ClientWidget::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  if (!minimized_) {
    painter.fillRect(event->rect(), kPaleGray);
    return;
  }
  if (frame_) {
    QPixmap frame = frame_();
    // Stretched over the whole client, not just the exposed part; a null picture draws nothing.
    if (!frame.isNull()) painter.drawPixmap(rect(), frame);
  }
}

}  // namespace vk::ui
