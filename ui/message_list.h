// One of the two message lists (warnings, id 50; information, id 51). Lines arrive from
// a relay thread in blocks; the list keeps the newest 10000 and shows the newest one.
// Its font may be its own ("size.Face" text) or inherited from the client.
#pragma once

#include <QListWidget>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vk::ui {

class Prompter;

inline constexpr int kWarningsListId = 50;
inline constexpr int kInformationListId = 51;
inline constexpr int kListLineCap = 10000;

class MessageList : public QListWidget {
  Q_OBJECT

 public:
  MessageList(int id, Prompter* prompter, QWidget* parent);

  // Appends lines (bytes in the system code page) as new last items, deleting the
  // oldest item for every line beyond 10000, and brings the newest line into view.
  void AppendLines(const std::vector<std::string>& lines);
  // The bytes of a line as they arrived.
  std::string LineBytes(int row) const;
  // The first selected line's bytes; nothing when no line is selected.
  std::optional<std::string> SelectedLine() const;

  // The stored font value of this list: its own font text with a terminating zero, or
  // zero bytes when the list inherits the client's font.
  std::string StoredFontValue() const;
  // Applies a stored value: a font text becomes the list's own font; zero bytes keep
  // the inherited font.
  void ApplyStoredFontValue(std::string_view value);
  // Gives the list a font of its own (the "Font..." item).
  void SetOwnFont(const QFont& font);
  // Runs the font choice of the "Font..." item.
  void ChooseFont();

 signals:
  void LineActivated(int list_id);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  class WideDelegate;

  int id_;
  Prompter* prompter_;
  std::optional<std::string> own_font_text_;
  WideDelegate* delegate_;
};

}  // namespace vk::ui
