#include "ui/dialogs/dialog_builder.h"

#include <QCheckBox>
#include <QDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <cstdlib>

#include "resources/pictures/pictures.h"
#include "ui/dialogs/pictures.h"

namespace vk::ui {

QString MnemonicText(const char* text) {
  QString out;
  for (const char* p = text; *p; ++p) {
    if (*p == '~') {
      out += QLatin1Char('&');
    } else if (*p == '&') {
      out += QStringLiteral("&&");
    } else {
      out += QLatin1Char(*p);
    }
  }
  return out;
}

QRect DialogUnits::Rect(int dialog_height, int x, int y, int width, int height) const {
  // Edges are mapped rather than sizes, so controls that touch in the template touch here.
  const int left = X(x);
  const int right = X(x + width);
  const int top = Y(dialog_height - y - height);
  const int bottom = Y(dialog_height - y);
  return QRect(left, top, right - left, bottom - top);
}

DialogUnits DialogUnitsOf(const QFont& font) {
  QFontMetrics metrics(font);
  return DialogUnits{std::max(1, metrics.averageCharWidth()), std::max(1, metrics.height())};
}

SimpleComboBox::SimpleComboBox(QWidget* parent)
    : QWidget(parent), entry_(new QLineEdit(this)), list_(new QListWidget(this)) {
  setFocusProxy(entry_);
  list_->setFocusPolicy(Qt::ClickFocus);
  connect(list_, &QListWidget::currentTextChanged, entry_, [this](const QString& text) {
    if (!editing_list_ && !text.isNull()) entry_->setText(text);
  });
  // A click on the item that is current already changes nothing in the list, but it is
  // still a choice: the entry may hold other text by now.
  connect(list_, &QListWidget::itemClicked, entry_,
          [this](const QListWidgetItem* item) { entry_->setText(item->text()); });
  // The list never takes the keyboard focus, so the entry's Up and Down keys choose in it.
  entry_->installEventFilter(this);
}

bool SimpleComboBox::eventFilter(QObject* watched, QEvent* event) {
  if (watched != entry_ || event->type() != QEvent::KeyPress) return false;
  const auto* key = static_cast<QKeyEvent*>(event);
  if ((key->key() != Qt::Key_Up && key->key() != Qt::Key_Down) ||
      (key->modifiers() & ~Qt::KeypadModifier)) {
    return false;
  }
  if (list_->count() == 0) return true;
  const int row = list_->currentRow();
  const int next =
      key->key() == Qt::Key_Down ? std::min(row + 1, list_->count() - 1) : std::max(row - 1, 0);
  list_->setCurrentRow(next);
  entry_->setText(list_->item(next)->text());
  return true;
}

void SimpleComboBox::resizeEvent(QResizeEvent* event) {
  const int entry_height = std::min(event->size().height(), entry_->sizeHint().height());
  entry_->setGeometry(0, 0, event->size().width(), entry_height);
  list_->setGeometry(0, entry_height + 1, event->size().width(),
                     std::max(0, event->size().height() - entry_height - 1));
}

void SimpleComboBox::InsertSorted(const QString& text) { Insert(text, text.toLocal8Bit()); }

void SimpleComboBox::InsertSortedBytes(const QByteArray& bytes) {
  Insert(QString::fromLocal8Bit(bytes), bytes);
}

void SimpleComboBox::Insert(const QString& text, const QByteArray& bytes) {
  // Byte-wise ascending, as the original list sorted its items.
  int row = 0;
  while (row < list_->count() && list_->item(row)->data(Qt::UserRole).toByteArray() <= bytes) ++row;
  auto* item = new QListWidgetItem(text);
  item->setData(Qt::UserRole, bytes);
  editing_list_ = true;
  list_->insertItem(row, item);
  editing_list_ = false;
}

void SimpleComboBox::RemoveRow(int row) {
  editing_list_ = true;
  delete list_->takeItem(row);
  editing_list_ = false;
}

int SimpleComboBox::FindIgnoringCase(const QString& text) const {
  for (int row = 0; row < list_->count(); ++row) {
    if (list_->item(row)->text().compare(text, Qt::CaseInsensitive) == 0) return row;
  }
  return -1;
}

QStringList SimpleComboBox::Items() const {
  QStringList items;
  for (int row = 0; row < list_->count(); ++row) items << list_->item(row)->text();
  return items;
}

QList<QByteArray> SimpleComboBox::ItemBytes() const {
  QList<QByteArray> items;
  for (int row = 0; row < list_->count(); ++row)
    items << list_->item(row)->data(Qt::UserRole).toByteArray();
  return items;
}

namespace {

// A frame whose line runs through the middle of its title, the title sitting on it. The
// templates put the first control just under the title; a style that draws the title
// above the frame moves the line down onto that control.
class FrameBox : public QGroupBox {
 public:
  using QGroupBox::QGroupBox;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QFontMetrics metrics(font());
    // Drawn here: a style's own group box frame may add a title margin of its own.
    const QColor window = palette().color(QPalette::Window);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(window.darker(130));
    painter.setBrush(window.darker(103));
    painter.drawRoundedRect(
        QRectF(rect().adjusted(0, metrics.height() / 2, 0, 0)).adjusted(0.5, 0.5, -0.5, -0.5), 2,
        2);
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (title().isEmpty()) return;
    const int pad = std::max(2, metrics.averageCharWidth() / 2);
    const QSize text = metrics.size(Qt::TextShowMnemonic, title());
    const QRect title_rect(metrics.averageCharWidth(), 0, text.width() + 2 * pad, metrics.height());
    painter.fillRect(title_rect, palette().brush(backgroundRole()));
    style()->drawItemText(&painter, title_rect, Qt::AlignCenter | Qt::TextShowMnemonic, palette(),
                          isEnabled(), title(), QPalette::WindowText);
  }
};

QWidget* MakeControl(const ControlTemplate& c, QDialog* dialog) {
  const QString text = MnemonicText(c.text);
  switch (c.kind) {
    case ControlKind::kStaticText:
      return new QLabel(text, dialog);
    case ControlKind::kEntryField: {
      auto* edit = new QLineEdit(dialog);
      edit->setReadOnly(c.style & kStyleReadOnly);
      edit->setAlignment((c.style & kStyleAlignRight) ? Qt::AlignRight | Qt::AlignVCenter
                                                      : Qt::AlignLeft | Qt::AlignVCenter);
      // Only a field with a margin has a frame; the others are flat text.
      edit->setFrame(c.style & kStyleMargin);
      if (!(c.style & kStyleMargin)) edit->setTextMargins(0, 0, 0, 0);
      return edit;
    }
    case ControlKind::kGroupBox: {
      auto* box = new FrameBox(text, dialog);
      // The frame is drawn behind its neighbours and never takes their clicks.
      box->setAttribute(Qt::WA_TransparentForMouseEvents);
      box->setFocusPolicy(Qt::NoFocus);
      return box;
    }
    case ControlKind::kListBox: {
      auto* list = new QListWidget(dialog);
      list->setSelectionMode((c.style & kStyleMultipleSel) ? QAbstractItemView::MultiSelection
                                                           : QAbstractItemView::SingleSelection);
      return list;
    }
    case ControlKind::kComboBox:
      return new SimpleComboBox(dialog);
    case ControlKind::kPushButton: {
      auto* button = new QPushButton(text, dialog);
      button->setDefault(c.style & kStyleDefault);
      return button;
    }
    case ControlKind::kCheckBox:
      return new QCheckBox(text, dialog);
    case ControlKind::kRadioButton:
      return new QRadioButton(text, dialog);
    case ControlKind::kBitmap: {
      auto* label = new QLabel(dialog);
      const int bitmap_id = std::atoi(c.text + (c.text[0] == '#' ? 1 : 0));
      if (bitmap_id == kProductPictureId) label->setPixmap(ProductPicture());
      return label;
    }
  }
  return new QWidget(dialog);
}

}  // namespace

void BuildDialog(const DialogTemplate& t, QDialog* dialog) {
  dialog->setProperty("vkDialogId", t.id);
  dialog->setObjectName(QString::number(t.id));
  dialog->setWindowTitle(QString::fromLatin1(t.title));
  Qt::WindowFlags flags = Qt::Dialog;
  if (t.frame & kFrameTitleBar) {
    flags |= Qt::WindowTitleHint | Qt::CustomizeWindowHint;
    if (t.frame & kFrameSysMenu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  } else {
    flags |= Qt::FramelessWindowHint;
  }
  dialog->setWindowFlags(flags);

  const DialogUnits units = DialogUnitsOf(dialog->font());
  dialog->setFixedSize(units.Size(t.width, t.height));

  QWidget* previous = nullptr;
  std::vector<QWidget*> frames;
  for (const ControlTemplate& c : t.controls) {
    QWidget* widget = MakeControl(c, dialog);
    widget->setObjectName(QString::number(c.id));
    widget->setProperty("vkGroup", bool(c.flags & kFlagGroup));
    QRect rect = units.Rect(t.height, c.x, c.y, c.width, c.height);
    if (c.kind == ControlKind::kBitmap) {
      // A picture takes its natural size; its lower left corner stays where it was drawn.
      const QSize natural = static_cast<QLabel*>(widget)->pixmap().size();
      if (!natural.isEmpty())
        rect = QRect(rect.left(), rect.bottom() + 1 - natural.height(), natural.width(),
                     natural.height());
    }
    // A field with a margin draws its frame around the template's rectangle.
    if (c.kind == ControlKind::kEntryField && (c.style & kStyleMargin)) rect.adjust(-3, -3, 3, 3);
    widget->setGeometry(rect);
    if (c.kind == ControlKind::kGroupBox) {
      frames.push_back(widget);
    } else if (c.kind != ControlKind::kStaticText && c.kind != ControlKind::kBitmap) {
      widget->setFocusPolicy((c.flags & kFlagTabStop) ? Qt::StrongFocus : Qt::ClickFocus);
      if (previous) QWidget::setTabOrder(previous, widget);
      previous = widget;
    }
  }
  for (QWidget* frame : frames) frame->lower();
}

QWidget* ControlById(const QWidget* dialog, int id) {
  return dialog->findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

void ResizeKeepingBottomLeft(QWidget* dialog, QSize size) {
  const int shift = size.height() - dialog->height();
  for (QObject* child : dialog->children()) {
    if (auto* widget = qobject_cast<QWidget*>(child); widget && !widget->isWindow()) {
      widget->move(widget->x(), widget->y() + shift);
    }
  }
  dialog->setFixedSize(size);
}

}  // namespace vk::ui
