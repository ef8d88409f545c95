#include "ui/prompter.h"

#include <QDir>
#include <QFileDialog>
#include <QFontDialog>
#include <QMessageBox>
#include <QString>

#include "ui/font_text.h"

namespace vk::ui {

namespace {

const QString kCaption = QStringLiteral("Varkolen");

QMessageBox::Icon ToIcon(BoxIcon icon) {
  switch (icon) {
    case BoxIcon::kWarning: return QMessageBox::Warning;
    case BoxIcon::kQuestion: return QMessageBox::Question;
    case BoxIcon::kInformation: return QMessageBox::Information;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

Answer WidgetPrompter::Ask(QWidget* owner, int, const std::string& text, BoxIcon icon) {
  QMessageBox box(ToIcon(icon), kCaption, QString::fromLocal8Bit(text.c_str()),
                  QMessageBox::Yes | QMessageBox::No, owner);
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
  QString dir = QDir::currentPath();
  if (!initial.isEmpty()) dir = QDir(dir).filePath(initial);
  QString chosen = style == FileDialogStyle::kOpen
                       ? QFileDialog::getOpenFileName(owner, QString(), dir, filter)
                       : QFileDialog::getSaveFileName(owner, QString(), dir, filter, nullptr,
                                                      QFileDialog::DontConfirmOverwrite);
  if (chosen.isEmpty()) return std::nullopt;
  return QDir::toNativeSeparators(chosen).toLocal8Bit().toStdString();
}

std::optional<QFont> WidgetPrompter::ChooseFont(QWidget* owner, const QFont& current,
                                                const QString& caption) {
  bool ok = false;
  QFont font = QFontDialog::getFont(&ok, FontDialogStart(current), owner, caption);
  if (!ok) return std::nullopt;
  return font;
}

Answer ScriptedPrompter::Ask(QWidget*, int text_id, const std::string&, BoxIcon) {
  asked.push_back(text_id);
  if (answers.empty()) return Answer::kYes;
  Answer a = answers.front();
  answers.pop_front();
  return a;
}

void ScriptedPrompter::Notify(QWidget*, int text_id, const std::string&, BoxIcon) {
  notified.push_back(text_id);
}

std::optional<std::string> ScriptedPrompter::ChooseFile(QWidget*, FileDialogStyle style,
                                                        const std::string& initial_name) {
  file_requests.push_back({style, initial_name});
  if (files.empty()) return std::nullopt;
  auto f = files.front();
  files.pop_front();
  return f;
}

std::optional<QFont> ScriptedPrompter::ChooseFont(QWidget*, const QFont&, const QString& caption) {
  font_captions.push_back(caption);
  if (fonts.empty()) return std::nullopt;
  auto f = fonts.front();
  fonts.pop_front();
  return f;
}

}  // namespace vk::ui
