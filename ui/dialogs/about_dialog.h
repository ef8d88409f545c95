// About (dialog 200): the product picture at its natural size, the version line and
// "~Ok", on white, sized to the picture plus 20 x 60 pixels and centred on the desktop.
#pragma once

#include <QDialog>
#include <QPixmap>
#include <functional>
#include <string>
#include <string_view>

namespace vk::ui {

inline constexpr std::string_view kProgramVersionText = "Version 1.2";
inline constexpr size_t kMaxVersionLineLength = 199;

// "Version 1.2, " and the MD5 library's text, cut to 199 characters.
std::string AboutVersionLine(std::string_view md5_version);

class AboutDialog : public QDialog {
  Q_OBJECT
 public:
  using VersionSource = std::function<const char*()>;
  // The picture and the version source are the program's own unless given (tests).
  explicit AboutDialog(QWidget* owner = nullptr);
  AboutDialog(QWidget* owner, const QPixmap& picture, VersionSource md5_version);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// Runs the box modally (MD5VERSION is asked again each time).
void RunAboutDialog(QWidget* owner);

}  // namespace vk::ui
