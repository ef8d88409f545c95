#include "ui/dialogs/information_dialog.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <atomic>

#include "platform/case_map.h"
#include "resources/dialogs/dialog_template.h"
#include "ui/dialogs/dialog_builder.h"
#include "ui/dialogs/profile_controls.h"
#include "ui/font_text.h"

namespace vk::ui {
namespace {

constexpr std::string_view kFieldFontText = "10.System Monospaced";
const QColor kPaleGray(204, 204, 204);
const QColor kRed(255, 0, 0);
constexpr size_t kCheckStack = 32768;

struct FieldLimit {
  int id;
  int limit;
};
constexpr FieldLimit kFieldLimits[] = {
    {kInfoFileNameField, 255},   {kInfoSavedSizeField, 32}, {kInfoSavedDateField, 80},
    {kInfoSavedCrcField, 8},     {kInfoSavedMd5Field, 32},  {kInfoCurrentSizeField, 32},
    {kInfoCurrentDateField, 80}, {kInfoCurrentCrcField, 8}, {kInfoCurrentMd5Field, 32},
};

// The texts that must fit whole: a digest in its field, a date of the usual national
// form in its field.
constexpr int kDigestLength = 32;
// Counted in digit widths, like the digest length.
constexpr int kDateLength = 20;
constexpr qreal kSmallestFieldFont = 6.0;

// A fixed-pitch face for the values: the system's own, or where it is missing, an
// installed face that Qt reports as fixed-pitch. Its size is the system's unless the
// host's face is wider than the fields drawn for it: then it shrinks until a digest and
// a date fit.
QFont FieldFont(const QWidget* dialog) {
  QFont font =
      FontFromText(kFieldFontText).value_or(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  font.setStyleHint(QFont::Monospace);
  font.setFixedPitch(true);
  font = FixedPitchFont(font);
  const int digest_room = ControlById(dialog, kInfoCurrentMd5Field)->width() - 4;
  const int date_room = ControlById(dialog, kInfoCurrentDateField)->width() - 4;
  for (;;) {
    const int digit = QFontMetrics(font).horizontalAdvance(QLatin1Char('0'));
    const bool fits = digit * kDigestLength <= digest_room && digit * kDateLength <= date_room;
    if (fits || font.pointSizeF() <= kSmallestFieldFont) return font;
    font.setPointSizeF(font.pointSizeF() - 0.5);
  }
}

}  // namespace

InformationDialog::InformationDialog(const CheckView& view, std::unique_ptr<CheckRequest> request)
    : QDialog(nullptr), display_name_(view.display_name), request_(std::move(request)) {
  setAttribute(Qt::WA_DeleteOnClose);
  BuildDialog(kInformationDialog, this);

  const QFont field_font = FieldFont(this);
  for (const FieldLimit& field : kFieldLimits) {
    auto* edit = Control<QLineEdit>(this, field.id);
    edit->setMaxLength(field.limit);
    QPalette colors = edit->palette();
    colors.setColor(QPalette::Base, kPaleGray);
    edit->setPalette(colors);
    edit->setAutoFillBackground(true);
    edit->setFont(field_font);
  }
  for (const InfoField& field : InfoFields(view)) {
    auto* edit = Control<QLineEdit>(this, field.id);
    edit->setText(FromSystemText(*field.text));
    edit->setCursorPosition(0);
    if (field.red) {
      QPalette colors = edit->palette();
      colors.setColor(QPalette::Text, kRed);
      edit->setPalette(colors);
    }
  }

  // The field shows at most 40 characters of the name; the whole name is a pointer
  // away, and the title bar (and the task list) tells the dialogs apart by the file.
  const QString full_name = FromSystemText(ShownName(view.display_name));
  Control<QLineEdit>(this, kInfoFileNameField)->setToolTip(full_name);
  const qsizetype last = full_name.lastIndexOf(QLatin1Char('\\'));
  const QString file = last >= 0 ? full_name.mid(last + 1) : full_name;
  if (!file.isEmpty()) setWindowTitle(windowTitle() + QStringLiteral(" - ") + file);

  auto* ok = Control<QPushButton>(this, kInfoOkButton);
  auto* update = Control<QPushButton>(this, kInfoUpdateButton);
  switch (view.button1) {
    case Button1::kRemoved:
      delete update;
      ok->move((width() - ok->width()) / 2, ok->y());
      break;
    case Button1::kAdd:
      update->setText(MnemonicText(view.button1_text.c_str()));
      break;
    case Button1::kUpdate:
      break;
  }
  AddAttributeRows(view, field_font);
  connect(ok, &QPushButton::clicked, this, [this] { done(kInfoOkButton); });
  if (view.button1 != Button1::kRemoved) {
    connect(update, &QPushButton::clicked, this, [this] { done(kInfoUpdateButton); });
  }
  ok->setFocus();
}

InformationDialog::~InformationDialog() = default;

void InformationDialog::AddAttributeRows(const CheckView& view, const QFont& field_font) {
  if (view.attribute_rows.empty()) return;
  // Beneath the values and above the buttons, which move down by the rows' height: the
  // template's fields keep their places.
  const QWidget* current_group = ControlById(this, 318);
  const QWidget* crc = ControlById(this, kInfoCurrentCrcField);
  auto* box = new QGroupBox(QStringLiteral("Attributes (saved, current)"), this);
  box->setObjectName(QStringLiteral("attributes"));
  auto* grid = new QGridLayout(box);
  grid->setContentsMargins(6, 4, 6, 4);
  grid->setVerticalSpacing(2);
  int row_number = 0;
  for (const CheckView::AttributeRow& row : view.attribute_rows) {
    grid->addWidget(new QLabel(QString::fromUtf8(row.label.data(), row.label.size()), box),
                    row_number, 0);
    int column = 1;
    for (const std::string* text : {&row.saved, &row.current}) {
      auto* edit = new QLineEdit(FromSystemText(*text), box);
      edit->setReadOnly(true);
      edit->setFont(field_font);
      edit->setFixedHeight(crc->height());
      edit->setCursorPosition(0);
      QPalette colors = edit->palette();
      colors.setColor(QPalette::Base, kPaleGray);
      if (row.red) colors.setColor(QPalette::Text, kRed);
      edit->setPalette(colors);
      edit->setAutoFillBackground(true);
      grid->addWidget(edit, row_number, column++);
    }
    ++row_number;
  }
  const int top = current_group->geometry().bottom() + 4;
  box->setGeometry(current_group->x(), top, current_group->width(), box->sizeHint().height());
  const int grown = box->height() + 4;
  for (QPushButton* button : findChildren<QPushButton*>(Qt::FindDirectChildrenOnly))
    if (button->y() >= current_group->geometry().bottom())
      button->move(button->x(), button->y() + grown);
  setFixedSize(width(), height() + grown);
}

void InformationDialog::done(int result) {
  // Escape and closing the window count as "~Ok".
  if (result != kInfoUpdateButton) result = kInfoOkButton;
  // Lets the first call win, so the request is dismissed and the signal sent once per dialog.
  if (finished_) return;
  finished_ = true;
  if (request_) request_->Dismiss();
  emit dismissed(result);
  QDialog::done(result);
  deleteLater();
}

// ---- the manager ----

struct InformationDialogs::Worker {
  Thread thread;
  // Set by the thread after its work has returned; tells the manager that a join will not wait for
  // that work.
  std::atomic<bool> done{false};
};

// The object belongs to the thread that calls this first, and the queued calls run there, so that
// must be the main thread.
InformationDialogs& InformationDialogs::Instance() {
  static InformationDialogs* dialogs = new InformationDialogs();  // lives as long as the program
  return *dialogs;
}

InformationDialogs::InformationDialogs() = default;

InformationDialogs::~InformationDialogs() {
  for (auto& worker : workers_) worker->thread.Join();
}

void InformationDialogs::Request(const std::string& name, const CheckIo& io) {
  StartWorker([this, name, io] {
    std::unique_ptr<CheckRequest> request;
    if (CheckRequest::Begin(name, &request, io) != CheckStart::kStarted) return;
    auto view = std::make_shared<CheckView>(request->Display());
    // Widgets belong to the main thread: the view and the request travel there.
    CheckRequest* handed = request.release();
    QMetaObject::invokeMethod(
        this, [this, view, handed] { Show(*view, std::unique_ptr<CheckRequest>(handed)); },
        Qt::QueuedConnection);
  });
}

void InformationDialogs::Show(const CheckView& view, std::unique_ptr<CheckRequest> request) {
  ReapWorkers();
  const int serial = next_serial_++;
  request->SetBringToFront([this, serial] {
    QMetaObject::invokeMethod(
        this, [this, serial] { BringToFront(serial); }, Qt::QueuedConnection);
  });
  const CheckIo io = request->io();
  auto* dialog = new InformationDialog(view, std::move(request));
  // Every dialog would open in the middle of the screen, right over the one before: the
  // next one opens a step below and right of the newest that is still open.
  if (!dialogs_.empty()) {
    const QWidget* newest = dialogs_.rbegin()->second;
    const int step = QFontMetrics(dialog->font()).height() + 8;
    QPoint at = newest->pos() + QPoint(step, step);
    if (const QScreen* screen = newest->screen()) {
      const QRect room = screen->availableGeometry();
      if (!room.contains(QRect(at, newest->frameGeometry().size()))) at = room.topLeft();
    }
    dialog->move(at);
  }
  dialogs_[serial] = dialog;
  const std::string name = view.display_name;
  connect(dialog, &InformationDialog::dismissed, this, [this, serial, name, io](int result) {
    dialogs_.erase(serial);
    if (result != kInfoUpdateButton) return;
    StartWorker([this, name, io] {
      const bool stored = RunUpdatePass(name, io);
      QMetaObject::invokeMethod(
          this, [this, name, stored] { emit updateFinished(FromSystemText(name), stored); },
          Qt::QueuedConnection);
    });
  });
  connect(dialog, &QObject::destroyed, this, [this, serial] { dialogs_.erase(serial); });
  dialog->show();
  dialog->raise();
  dialog->activateWindow();
  emit dialogShown(dialog);
}

void InformationDialogs::BringToFront(int serial) {
  auto it = dialogs_.find(serial);
  if (it == dialogs_.end()) return;
  it->second->showNormal();
  it->second->raise();
  it->second->activateWindow();
  emit broughtToFront(it->second);
}

void InformationDialogs::StartWorker(std::function<void()> work) {
  ReapWorkers();
  auto worker = std::make_unique<Worker>();
  // The thread keeps this pointer; it stays valid when the vector grows, since only the owning
  // pointers move. If the thread cannot start, the work is dropped without a signal.
  Worker* w = worker.get();
  if (!worker->thread.Start(
          [w, work = std::move(work)] {
            work();
            w->done.store(true);
          },
          kCheckStack)) {
    return;
  }
  workers_.push_back(std::move(worker));
}

// No lock guards the list, so this, StartWorker and WaitForWorkers must run on one thread.
void InformationDialogs::ReapWorkers() {
  for (auto it = workers_.begin(); it != workers_.end();) {
    if ((*it)->done.load()) {
      (*it)->thread.Join();
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
}

void InformationDialogs::WaitForWorkers() {
  for (;;) {
    // Results travel through the event queue, so it keeps running meanwhile.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    bool running = false;
    for (auto& worker : workers_) running = running || !worker->done.load();
    if (!running) break;
    SleepMs(5);
  }
  // A worker queues its result before it sets its flag, so this last pass delivers what arrived
  // after the previous one.
  QCoreApplication::processEvents();
  ReapWorkers();
}

std::vector<InformationDialog*> InformationDialogs::OpenDialogs() const {
  std::vector<InformationDialog*> open;
  for (const auto& [serial, dialog] : dialogs_) open.push_back(dialog);
  return open;
}

// Looks in order of opening, so of several dialogs with the same name the oldest is returned.
InformationDialog* InformationDialogs::DialogFor(const std::string& display_name) const {
  for (const auto& [serial, dialog] : dialogs_) {
    if (dialog->display_name() == display_name) return dialog;
  }
  return nullptr;
}

}  // namespace vk::ui
