// The main window's client: the two message lists, their title fields and the status
// field, placed by the layout rules on every resize. Normal: pale gray background with
// the children shown. Minimized: the children hidden and the client painted with the
// current animation frame.
#pragma once

#include <QLabel>
#include <QPixmap>
#include <QWidget>
#include <functional>

namespace vk::ui {

class MessageList;
class Prompter;

inline const QColor kPaleGray(204, 204, 204);
inline const QColor kRed(255, 0, 0);

class ClientWidget : public QWidget {
  Q_OBJECT

 public:
  ClientWidget(Prompter* prompter, QWidget* parent);

  MessageList* warnings() const { return warnings_; }
  MessageList* information() const { return information_; }
  QLabel* warnings_title() const { return warnings_title_; }
  QLabel* information_title() const { return information_title_; }
  QLabel* status() const { return status_; }

  // Minimized: hides the children and paints the frame; otherwise places and shows them.
  void SetMinimized(bool minimized);
  bool minimized() const { return minimized_; }
  // The picture of the current animation frame, for the minimized paint.
  void SetFramePicture(std::function<QPixmap()> frame) { frame_ = std::move(frame); }

  // Places the five children by the layout rules and shows them.
  void PlaceChildren();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  MessageList* warnings_;
  MessageList* information_;
  QLabel* warnings_title_;
  QLabel* information_title_;
  QLabel* status_;
  bool minimized_ = false;
  std::function<QPixmap()> frame_;
};

}  // namespace vk::ui
