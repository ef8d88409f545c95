// The questions, notices and file and font choices of the main window, behind one
// seam: the program shows real message boxes and dialogs, tests answer from a script.
#pragma once

#include <QFont>
#include <deque>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace vk::ui {

enum class BoxIcon { kWarning, kQuestion, kInformation };
enum class Answer { kYes, kNo, kOther };
enum class FileDialogStyle { kOpen, kSaveAs };

class Prompter {
 public:
  virtual ~Prompter() = default;

  // A Yes/No box with the caption "Varkolen"; text_id names the string-table text.
  virtual Answer Ask(QWidget* owner, int text_id, const std::string& text, BoxIcon icon) = 0;
  // An OK box with the caption "Varkolen".
  virtual void Notify(QWidget* owner, int text_id, const std::string& text, BoxIcon icon) = 0;
  // A file dialog; initial_name may be a mask such as "*.PRF". The chosen full path
  // (a host path), or nothing when the dialog was cancelled.
  virtual std::optional<std::string> ChooseFile(QWidget* owner, FileDialogStyle style,
                                                const std::string& initial_name) = 0;
  // A font dialog starting at `current`, its caption naming what the font is for;
  // nothing when cancelled.
  virtual std::optional<QFont> ChooseFont(QWidget* owner, const QFont& current,
                                          const QString& caption) = 0;
};

// QMessageBox, QFileDialog and QFontDialog.
class WidgetPrompter : public Prompter {
 public:
  // Where file dialogs start until a file has been chosen (the program directory).
  void SetStartDirectory(const QString& directory) { last_directory_ = directory; }

  Answer Ask(QWidget* owner, int text_id, const std::string& text, BoxIcon icon) override;
  void Notify(QWidget* owner, int text_id, const std::string& text, BoxIcon icon) override;
  std::optional<std::string> ChooseFile(QWidget* owner, FileDialogStyle style,
                                        const std::string& initial_name) override;
  std::optional<QFont> ChooseFont(QWidget* owner, const QFont& current,
                                  const QString& caption) override;

 private:
  QString last_directory_;  // of the file last chosen; empty: the working directory
};

// Answers from queues and records what was asked (tests). An empty queue answers
// Yes, cancels a file dialog and cancels a font dialog.
class ScriptedPrompter : public Prompter {
 public:
  struct FileRequest {
    FileDialogStyle style;
    std::string initial_name;
  };

  std::deque<Answer> answers;
  std::deque<std::optional<std::string>> files;
  std::deque<std::optional<QFont>> fonts;

  std::vector<int> asked;                   // text ids of the questions, in order
  std::vector<QWidget*> asked_owners;       // the window each question opened over
  std::vector<int> notified;                // text ids of the notices, in order
  std::vector<std::string> notified_texts;  // their texts, in the same order
  std::vector<FileRequest> file_requests;
  std::vector<QString> font_captions;

  Answer Ask(QWidget* owner, int text_id, const std::string& text, BoxIcon icon) override;
  void Notify(QWidget* owner, int text_id, const std::string& text, BoxIcon icon) override;
  std::optional<std::string> ChooseFile(QWidget* owner, FileDialogStyle style,
                                        const std::string& initial_name) override;
  std::optional<QFont> ChooseFont(QWidget* owner, const QFont& current,
                                  const QString& caption) override;
};

}  // namespace vk::ui
