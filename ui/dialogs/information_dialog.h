// Information (dialog 300): one file's saved and current values. A request runs the
// guard and the display pass on a thread of its own and hands the view to the main
// thread, which shows the dialog modeless; so several Information dialogs, the main
// window and a running scan never block each other. Button 1 dismisses the dialog and
// runs the update pass on another thread. The request (its guard and its slot) lives
// exactly as long as the dialog. A second request for a name whose dialog is open
// brings that dialog to the front.
#pragma once

#include <QDialog>
#include <QObject>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/sync.h"
#include "scanner/check/single_file_check.h"

namespace vk::ui {

class InformationDialog : public QDialog {
  Q_OBJECT
 public:
  // Draws the view; the dialog owns the request from now on.
  InformationDialog(const CheckView& view, std::unique_ptr<CheckRequest> request);
  ~InformationDialog() override;

  const std::string& display_name() const { return display_name_; }
  void done(int result) override;

 signals:
  // The dialog was dismissed with this result (1: update or add).
  void dismissed(int result);

 private:
  std::string display_name_;
  // The attribute rows beneath the template's values.
  void AddAttributeRows(const CheckView& view, const QFont& field_font);

  std::unique_ptr<CheckRequest> request_;
  bool finished_ = false;
};

class InformationDialogs : public QObject {
  Q_OBJECT
 public:
  // The process's manager; lives on the main thread.
  static InformationDialogs& Instance();
  ~InformationDialogs() override;

  // Starts a single-file check for a name in drive form ("~File...", a line action).
  // Returns at once; the dialog appears when the display pass is done.
  void Request(const std::string& name, const CheckIo& io);

  // The open dialogs (main thread).
  std::vector<InformationDialog*> OpenDialogs() const;
  InformationDialog* DialogFor(const std::string& display_name) const;
  // Waits, handling events, until every request thread and update pass has ended.
  void WaitForWorkers();

 signals:
  void dialogShown(InformationDialog* dialog);
  // A second request for an open dialog's name brought it to the front.
  void broughtToFront(InformationDialog* dialog);
  // An update pass has ended; stored is RunUpdatePass's result.
  void updateFinished(QString display_name, bool stored);

 private:
  InformationDialogs();
  void Show(const CheckView& view, std::unique_ptr<CheckRequest> request);
  void BringToFront(int serial);
  void StartWorker(std::function<void()> work);
  void ReapWorkers();

  struct Worker;
  std::map<int, InformationDialog*> dialogs_;  // by serial
  std::vector<std::unique_ptr<Worker>> workers_;
  int next_serial_ = 1;
};

}  // namespace vk::ui
