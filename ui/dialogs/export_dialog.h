// Export (dialog 400): the drives, extensions, values, format and filter of an export.
// It always opens in the same state (all four values, "Accessable Files Only", format
// List, the profile's drives and extensions); OK fills every field of the settings but
// the file name, Cancel changes nothing.
#pragma once

#include <QDialog>
#include <string>

#include "export/export.h"
#include "settings/profile.h"

namespace vk::ui {

class SimpleComboBox;

class ExportDialog : public QDialog {
  Q_OBJECT
 public:
  ExportDialog(const Profile& profile, ExportSettings& settings, QWidget* owner = nullptr);
  ExportDialog(const Profile& profile, ExportSettings& settings, std::string available_drives,
               QWidget* owner = nullptr);

  void accept() override;

 private:
  ExportSettings& settings_;
  SimpleComboBox* extensions_;
};

// Runs the dialog modally: 1 for OK, 2 for Cancel.
int RunExportDialog(const Profile& profile, ExportSettings& settings, QWidget* owner);

}  // namespace vk::ui
