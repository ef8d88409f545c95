#include "ui/prompter.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QHeaderView>
#include <QMessageBox>
#include <QString>
#include <QTimer>
#include <QTreeView>
#include <algorithm>

#include "ui/font_text.h"

namespace vk::ui {

namespace {

const QString kCaption = QStringLiteral("Varkolen");

void FitDetailColumns(QFileDialog& dialog) {
  auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  // A native file dialog has no such child view, so there is nothing to fit.
  if (!view) return;
  QHeaderView* header = view->header();
  // The name takes what the others leave; a long name is elided, a size never.
  header->setStretchLastSection(false);
  for (int column = 1; column < header->count(); ++column)
    header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  header->setSectionResizeMode(0, QHeaderView::Stretch);
  // 760 is a minimum width: 640 grows to 760, while 900 stays.
  dialog.resize(std::max(dialog.width(), 760), dialog.height());
}

QMessageBox::Icon ToIcon(BoxIcon icon) {
  switch (icon) {
    case BoxIcon::kWarning:
      return QMessageBox::Warning;
    case BoxIcon::kQuestion:
      return QMessageBox::Question;
    case BoxIcon::kInformation:
      return QMessageBox::Information;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

Answer WidgetPrompter::Ask(QWidget* owner, int, const std::string& text, BoxIcon icon) {
  QMessageBox box(ToIcon(icon), kCaption, QString::fromLocal8Bit(text.c_str()),
                  QMessageBox::Yes | QMessageBox::No, owner);
  // Every question asks whether to give something up (unsaved changes, a running scan,
  // a file, the default profile): Enter keeps it.
  box.setDefaultButton(QMessageBox::No);
  box.setEscapeButton(QMessageBox::No);
  int result = box.exec();
  if (result == QMessageBox::Yes) return Answer::kYes;
  if (result == QMessageBox::No) return Answer::kNo;
  return Answer::kOther;
}

void WidgetPrompter::Notify(QWidget* owner, int, const std::string& text, BoxIcon icon) {
  QMessageBox box(ToIcon(icon), kCaption, QString::fromLocal8Bit(text.c_str()), QMessageBox::Ok,
                  owner);
  box.exec();
}

std::optional<std::string> WidgetPrompter::ChooseFile(QWidget* owner, FileDialogStyle style,
                                                      const std::string& initial_name) {
  // A mask as the initial name ("*.PRF", "*") becomes the dialog's filter; the host's
  // names are case-sensitive, so a mask matches both cases of its letters.
  QString filter;
  QString initial = QString::fromLocal8Bit(initial_name.c_str());
  if (initial.contains('*') || initial.contains('?')) {
    filter = initial == "*" ? QStringLiteral("All files (*)")
                            : QStringLiteral("%1 (%2 %3)").arg(initial, initial, initial.toLower());
    initial.clear();
  }
  // Where the user last found a file, else the program's own directory with its
  // profiles: the process's working directory means nothing to a desktop user.
  QString dir = last_directory_.isEmpty() ? QDir::currentPath() : last_directory_;
  if (!initial.isEmpty()) dir = QDir(dir).filePath(initial);
  QFileDialog dialog(owner, QString(), dir, filter);
  if (style == FileDialogStyle::kOpen) {
    dialog.setFileMode(QFileDialog::ExistingFile);
  } else {
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
  }
  // Qt's own dialog (where the desktop offers none) sizes its detail columns for a
  // narrow window and cuts sizes and dates ("256…tes"): they are made to fit. Its
  // widgets exist once the dialog runs.
  QTimer::singleShot(0, &dialog, [&dialog] { FitDetailColumns(dialog); });
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  const QString chosen = dialog.selectedFiles().front();
  if (chosen.isEmpty()) return std::nullopt;
  last_directory_ = QFileInfo(chosen).absolutePath();
  return QDir::toNativeSeparators(chosen).toLocal8Bit().toStdString();
}

std::optional<QFont> WidgetPrompter::ChooseFont(QWidget* owner, const QFont& current,
                                                const QString& caption) {
  bool ok = false;
  QFont font = QFontDialog::getFont(&ok, FontDialogStart(current), owner, caption);
  // On cancel getFont still returns a font, the starting one, so only ok tells the two outcomes
  // apart.
  if (!ok) return std::nullopt;
  return font;
}

Answer ScriptedPrompter::Ask(QWidget* owner, int text_id, const std::string&, BoxIcon) {
  asked.push_back(text_id);
  asked_owners.push_back(owner);
  if (answers.empty()) return Answer::kYes;
  Answer a = answers.front();
  answers.pop_front();
  return a;
}

void ScriptedPrompter::Notify(QWidget*, int text_id, const std::string& text, BoxIcon) {
  notified.push_back(text_id);
  notified_texts.push_back(text);
}

std::optional<std::string> ScriptedPrompter::ChooseFile(QWidget*, FileDialogStyle style,
                                                        const std::string& initial_name) {
  file_requests.push_back({style, initial_name});
  // An entry may itself be empty: a queue of nothing, then "A.PRF", cancels the first dialog and
  // answers the second.
  if (files.empty()) return std::nullopt;
  auto f = files.front();
  files.pop_front();
  return f;
}

std::optional<QFont> ScriptedPrompter::ChooseFont(QWidget*, const QFont&, const QString& caption) {
  // Recorded before the queue is looked at, so a cancelled choice leaves its caption too.
  font_captions.push_back(caption);
  if (fonts.empty()) return std::nullopt;
  auto f = fonts.front();
  fonts.pop_front();
  return f;
}

}  // namespace vk::ui
