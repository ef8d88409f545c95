#include "ui/message_list.h"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <algorithm>

#include "resources/strings/strings.h"
#include "ui/font_text.h"
#include "ui/prompter.h"

namespace vk::ui {

namespace {

QString ToQString(std::string_view bytes) {
  return QString::fromLocal8Bit(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

}  // namespace

// Every item has the height of one line and the width of the widest line seen, so the
// view can lay out tens of thousands of items without measuring each one and the
// horizontal scroll bar still reaches the end of the longest line.
class MessageList::WideDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize base = QStyledItemDelegate::sizeHint(option, index);
    return QSize(std::max(base.width(), widest_ + 8), base.height());
  }
  // True when the widest line grew.
  bool Measure(const QFontMetrics& metrics, const QString& text) {
    int w = metrics.horizontalAdvance(text);
    if (w <= widest_) return false;
    widest_ = w;
    return true;
  }
  void Reset() { widest_ = 0; }

 private:
  int widest_ = 0;
};

MessageList::MessageList(int id, Prompter* prompter, QWidget* parent)
    : QListWidget(parent), id_(id), prompter_(prompter), delegate_(new WideDelegate(this)) {
  setObjectName(QString::number(id));
  setItemDelegate(delegate_);
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setContextMenuPolicy(Qt::DefaultContextMenu);
  // A double-click or Enter, not the desktop's idea of activation, which may be a single
  // click: clicking a line only selects it.
  connect(this, &QListWidget::itemDoubleClicked, this, [this] { emit LineActivated(id_); });
}

void MessageList::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      state() != EditingState) {
    emit LineActivated(id_);
    event->accept();
    return;
  }
  QListWidget::keyPressEvent(event);
}

void MessageList::AppendLines(const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  if (count() == 0) delegate_->Reset();
  QFontMetrics metrics(font());
  bool wider = false;
  setUpdatesEnabled(false);
  for (const std::string& line : lines) {
    QString text = ToQString(line);
    wider |= delegate_->Measure(metrics, text);
    auto* item = new QListWidgetItem(text);
    item->setData(Qt::UserRole, QByteArray(line.data(), static_cast<qsizetype>(line.size())));
    addItem(item);
    if (count() > kListLineCap) delete takeItem(0);
  }
  setUpdatesEnabled(true);
  if (wider) scheduleDelayedItemsLayout();
  scrollToItem(item(count() - 1));
}

std::string MessageList::LineBytes(int row) const {
  const QListWidgetItem* it = item(row);
  if (!it) return {};
  QByteArray bytes = it->data(Qt::UserRole).toByteArray();
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

std::optional<std::string> MessageList::SelectedLine() const {
  int first = -1;
  for (const QListWidgetItem* it : selectedItems()) {
    int r = row(it);
    if (first < 0 || r < first) first = r;
  }
  if (first < 0) return std::nullopt;
  return LineBytes(first);
}

std::string MessageList::StoredFontValue() const {
  if (!own_font_text_) return {};
  return *own_font_text_ + '\0';
}

void MessageList::ApplyStoredFontValue(std::string_view value) {
  if (auto zero = value.find('\0'); zero != std::string_view::npos) value = value.substr(0, zero);
  if (value.empty()) return;
  if (auto font = FontFromText(value)) {
    own_font_text_ = std::string(value);
    setFont(*font);
  }
}

void MessageList::SetOwnFont(const QFont& font) {
  own_font_text_ = FontText(font);
  setFont(font);
  delegate_->Reset();
  for (int i = 0; i < count(); ++i) delegate_->Measure(QFontMetrics(font), item(i)->text());
  scheduleDelayedItemsLayout();
}

void MessageList::ChooseFont() {
  if (!prompter_) return;
  // Two lists share the dialog: its caption says which one it is for.
  const std::string& title =
      LoadText(id_ == kWarningsListId ? kTextWarningsTitle : kTextInformationTitle);
  const QString caption =
      QString::fromLocal8Bit(title.data(), qsizetype(title.size())) + QStringLiteral(" Font");
  if (auto font = prompter_->ChooseFont(this, this->font(), caption)) SetOwnFont(*font);
}

void MessageList::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  menu.addAction(tr("Font..."), this, &MessageList::ChooseFont);
  menu.exec(event->globalPos());
}

}  // namespace vk::ui
