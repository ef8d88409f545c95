// The dialog templates turned into widgets: every control by its id, with its kind,
// text and place; the keyboard order; the pictures.
#include "ui/dialogs/dialog_builder.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "resources/dialogs/dialog_template.h"
#include "resources/pictures/pictures.h"
#include "ui/dialog_hooks.h"
#include "ui/dialogs/pictures.h"

using namespace vk;
using namespace vk::ui;

// Builds real dialogs from the templates and compares each widget with the template entry of the
// same id: class, text, style and pixel rectangle. Templates measure in dialog units from the
// lower left corner and Qt in pixels from the upper left, so DialogUnits does the conversion for
// the expected places. Other tests work on the shown dialog, for Tab order, clicks and what the
// frames paint. The last ones check the decoded pictures and the hooks through which the main
// window reaches the dialogs.
class DialogBuilderTest : public QObject {
  Q_OBJECT

 private slots:
  void MnemonicsBecomeQtMarks() {
    QCOMPARE(MnemonicText("~Ok"), QStringLiteral("&Ok"));
    // Qt takes a single "&" as the mark of a mnemonic, so one that belongs to the text has to be
    // doubled.
    QCOMPARE(MnemonicText("~Update Database & Dismiss"),
             QStringLiteral("&Update Database && Dismiss"));
    QCOMPARE(MnemonicText("Comma Delimited w/o \""), QStringLiteral("Comma Delimited w/o \""));
  }

  // The dialogs keep the size of their templates: no maximize or minimize button, and
  // a size the user can not change.
  void DialogsAreFixedInSizeWithoutMaximizeButton() {
    for (const DialogTemplate* t :
         {&kEditProfileDialog, &kExportDialog, &kAboutDialog, &kInformationDialog}) {
      QDialog dialog;
      BuildDialog(*t, &dialog);
      const Qt::WindowFlags flags = dialog.windowFlags();
      QVERIFY2(!(flags & Qt::WindowMaximizeButtonHint), t->title);
      QVERIFY2(!(flags & Qt::WindowMinimizeButtonHint), t->title);
      // Without CustomizeWindowHint Qt chooses the title bar buttons itself, and the two missing
      // hints above would prove nothing. A frameless window has no title bar to put them in.
      QVERIFY2(flags & Qt::CustomizeWindowHint || flags & Qt::FramelessWindowHint, t->title);
      QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    }
  }

  void DialogUnitsCountFromTheTop() {
    // 8-pixel characters 16 pixels high: 2 pixels across and down per unit.
    const DialogUnits units{8, 16};
    // A unit is a quarter of the character width and an eighth of its height: 283 * 8 / 4 = 566
    // and 125 * 16 / 8 = 250.
    QCOMPARE(units.Size(283, 125), QSize(566, 250));
    // Button 2 of the Information dialog sits 2 units above the bottom edge.
    QCOMPARE(units.Rect(125, 20, 2, 80, 14), QRect(40, 250 - 4 - 28, 160, 28));
    // The file name label is at the top.
    QCOMPARE(units.Rect(125, 4, 111, 51, 8), QRect(8, 12, 102, 16));
    // Touching controls still touch after rounding.
    const DialogUnits odd{7, 15};
    // The shared edge is 148 units from the top, 277.5 pixels. Cutting top and height to whole
    // pixels separately would end the upper control at 258 + 18 = 276 and start the lower one at
    // 277, so a gap would show.
    QCOMPARE(odd.Rect(185, 15, 37, 198, 10).bottom() + 1, odd.Rect(185, 15, 27, 198, 10).top());
  }

  void EveryControlIsFoundByIdWithItsTextAndPlace_data() {
    QTest::addColumn<int>("dialog_id");
    for (int id : {kEditProfileDialogId, kAboutDialogId, kInformationDialogId, kExportDialogId}) {
      QTest::newRow(QByteArray::number(id).constData()) << id;
    }
  }
  void EveryControlIsFoundByIdWithItsTextAndPlace() {
    QFETCH(int, dialog_id);
    const DialogTemplate* t = FindDialogTemplate(dialog_id);
    QVERIFY(t);
    QDialog dialog;
    BuildDialog(*t, &dialog);
    QCOMPARE(dialog.windowTitle(), QString::fromLatin1(t->title));
    // Measured from the font the built dialog really has, so the expected pixels hold for whatever
    // font the host supplies.
    const DialogUnits units = DialogUnitsOf(dialog.font());
    QCOMPARE(dialog.size(), units.Size(t->width, t->height));
    for (const ControlTemplate& c : t->controls) {
      QWidget* w = ControlById(&dialog, c.id);
      QVERIFY2(w, qPrintable(QStringLiteral("control %1").arg(c.id)));
      QRect expected = units.Rect(t->height, c.x, c.y, c.width, c.height);
      // A control with this style is drawn 3 pixels beyond its template rectangle on every side:
      // 102 x 16 becomes 108 x 22.
      if (c.style & kStyleMargin) expected.adjust(-3, -3, 3, 3);
      const QString text = MnemonicText(c.text);
      switch (c.kind) {
        case ControlKind::kStaticText:
          QCOMPARE(qobject_cast<QLabel*>(w)->text(), text);
          break;
        case ControlKind::kEntryField:
          QVERIFY(qobject_cast<QLineEdit*>(w));
          QCOMPARE(qobject_cast<QLineEdit*>(w)->isReadOnly(), bool(c.style & kStyleReadOnly));
          break;
        case ControlKind::kGroupBox:
          QCOMPARE(qobject_cast<QGroupBox*>(w)->title(), text);
          break;
        case ControlKind::kListBox:
          QCOMPARE(qobject_cast<QListWidget*>(w)->selectionMode(),
                   QAbstractItemView::MultiSelection);
          break;
        case ControlKind::kComboBox:
          QVERIFY(qobject_cast<SimpleComboBox*>(w));
          break;
        case ControlKind::kPushButton:
          QCOMPARE(qobject_cast<QPushButton*>(w)->text(), text);
          QCOMPARE(qobject_cast<QPushButton*>(w)->isDefault(), bool(c.style & kStyleDefault));
          break;
        case ControlKind::kCheckBox:
          QCOMPARE(qobject_cast<QCheckBox*>(w)->text(), text);
          break;
        case ControlKind::kRadioButton:
          QCOMPARE(qobject_cast<QRadioButton*>(w)->text(), text);
          break;
        case ControlKind::kBitmap: {
          // At its natural size, its lower left corner where the template drew it.
          const QPixmap picture = qobject_cast<QLabel*>(w)->pixmap();
          QCOMPARE(picture.size(), QSize(411, 258));
          // bottom() is the last row inside the rectangle, so the edge is one further. With a last
          // row of 299 the picture starts at 300 - 258 = 42 and ends at 299 again.
          expected = QRect(expected.left(), expected.bottom() + 1 - 258, 411, 258);
          break;
        }
      }
      QCOMPARE(w->geometry(), expected);
    }
  }

  void TemplatesHoldTheirControlsAtTheirPlaces() {
    // A few places as the templates give them (lower left origin).
    const ControlTemplate* update = FindControl(kInformationDialog, 1);
    QVERIFY(update);
    QCOMPARE(update->text, "~Update Database & Dismiss");
    QCOMPARE(QRect(update->x, update->y, update->width, update->height), QRect(110, 2, 153, 14));
    const ControlTemplate* quote = FindControl(kExportDialog, 405);
    QCOMPARE(quote->text, "Comma Delimited w/o \"");
    QCOMPARE(FindControl(kEditProfileDialog, 65535)->style & kStyleHelp, kStyleHelp);
    QCOMPARE(kEditProfileDialog.controls.size(), size_t(31));
    // The SHA-256 box is the last row of the options, below MD5.
    const ControlTemplate* sha = FindControl(kEditProfileDialog, 127);
    QVERIFY(sha);
    QCOMPARE(sha->text, "SHA-256 Checksum");
    // y counts upwards, so the smaller value is the lower row: 127 lies 10 units below 122, and
    // 128 another 10 below 127.
    QCOMPARE(sha->y + 10, FindControl(kEditProfileDialog, 122)->y);
    QCOMPARE(FindControl(kEditProfileDialog, 128)->y + 10, sha->y);
    QCOMPARE(kInformationDialog.controls.size(), size_t(22));
    QCOMPARE(kExportDialog.controls.size(), size_t(23));
  }

  void ExportDialogKeepsItsTemplateOrderForTheKeyboard() {
    const int order[] = {413, 407, 414, 420, 408, 409, 410, 411, 403, 401, 402,  404,
                         416, 417, 418, 405, 419, 415, 406, 412, 1,   2,   65535};
    // Compared first, because the loop below indexes the template's controls by the length of this
    // list.
    QCOMPARE(kExportDialog.controls.size(), std::size(order));
    for (size_t i = 0; i < std::size(order); ++i) QCOMPARE(kExportDialog.controls[i].id, order[i]);
    for (const ControlTemplate& c : kExportDialog.controls) {
      const bool group =
          c.id == 414 || c.id == 408 || c.id == 403 || c.id == 416 || c.id == 415 || c.id == 1;
      QCOMPARE(bool(c.flags & kFlagGroup), group);
      QCOMPARE(bool(c.flags & kFlagTabStop), c.kind != ControlKind::kGroupBox);
    }

    QDialog dialog;
    BuildDialog(kExportDialog, &dialog);
    dialog.show();
    // Only an active window has a focus widget, and the walk below reads and types into that
    // widget.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    // Tab walks the controls in template order, passing over the frames; the radio
    // buttons are one stop (the arrow keys move within them).
    ControlById(&dialog, 407)->setFocus();
    QList<int> tab_order;
    for (int i = 0; i < 15; ++i) {
      // The focus may be on a widget inside a control, such as the entry of a combo box. Climbing
      // to the dialog's direct child gives the widget whose object name is the control id.
      QWidget* control = QApplication::focusWidget();
      while (control && control->parentWidget() != &dialog) control = control->parentWidget();
      QVERIFY(control);
      // Recorded before Tab is pressed, so 407, where the focus was set, is the first of the 15
      // stops.
      tab_order << control->objectName().toInt();
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(tab_order,
             (QList<int>{407, 420, 408, 409, 410, 411, 403, 401, 402, 404, 417, 406, 1, 2, 65535}));
  }

  void GroupBoxesDoNotTakeClicksOfTheControlsOnThem() {
    QDialog dialog;
    BuildDialog(kExportDialog, &dialog);
    dialog.show();
    // The "Extensions" frame comes after its buttons in the template.
    QWidget* add = ControlById(&dialog, 409);
    // childAt() names the widget a click at that point would reach. Qt stacks later siblings on
    // top, so a frame created after its buttons would take their clicks if nothing were done about
    // it.
    QCOMPARE(dialog.childAt(add->geometry().center()), add);
  }

  // A frame's line runs above the controls placed in it: where a control sits, the frame
  // itself draws nothing but its plain inside.
  void FrameLinesStayClearOfTheControlsInTheirFrames_data() {
    QTest::addColumn<int>("dialog_id");
    for (int id : {kEditProfileDialogId, kInformationDialogId, kExportDialogId}) {
      QTest::newRow(QByteArray::number(id).constData()) << id;
    }
  }
  void FrameLinesStayClearOfTheControlsInTheirFrames() {
    QFETCH(int, dialog_id);
    QDialog dialog;
    BuildDialog(*FindDialogTemplate(dialog_id), &dialog);
    int checked = 0;
    for (QGroupBox* box : dialog.findChildren<QGroupBox*>()) {
      // The controls are siblings of the frame and not its children, so grab() leaves them out and
      // the image holds only what the frame itself paints.
      const QImage picture = box->grab().toImage();
      for (QWidget* control : dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (control == box || qobject_cast<QGroupBox*>(control)) continue;
        // A control that only partly overlaps the frame does not count as placed in it.
        if (!box->geometry().contains(control->geometry())) continue;
        // Moves the control's rectangle from dialog to frame coordinates and leaves out its
        // outermost pixel on each side.
        const QRect inside = control->geometry().translated(-box->pos()).adjusted(1, 1, -1, -1);
        // The reference colour comes from the picture itself, so the test does not depend on the
        // style's palette.
        const QRgb plain = picture.pixel(inside.topLeft());
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
          for (int x = inside.left(); x <= inside.right(); ++x) {
            QVERIFY2(picture.pixel(x, y) == plain,
                     qPrintable(QStringLiteral("frame %1 draws under control %2 at %3,%4")
                                    .arg(box->objectName(), control->objectName())
                                    .arg(x)
                                    .arg(y)));
          }
        }
        ++checked;
      }
    }
    // Guards against passing without a single comparison, as would happen if no control lay wholly
    // inside a frame.
    QVERIFY(checked > 0);
  }

  void PicturesDecodeLazilyAndTheFramesDiffer() {
    QCOMPARE(ProductPicture().size(), QSize(411, 258));
    QImage previous;
    for (int i = 0; i < kAnimationFrameCount; ++i) {
      const QImage frame = AnimationFrame(i).toImage();
      QVERIFY(!frame.isNull());
      QCOMPARE(frame.size(), QSize(64, 64));
      // Each frame is compared with the one before it only; the first meets a null image, which
      // differs from any decoded one.
      QVERIFY(frame != previous);
      previous = frame;
    }
    // Indexes wrap like the frame counter.
    QCOMPARE(AnimationFrame(20).toImage(), AnimationFrame(0).toImage());
    // A number without a picture gives empty data and not an error.
    QVERIFY(PictureData(1999).empty());
    QVERIFY(!AnimationIcon(3).isNull());
  }

  void TheMainWindowGetsEveryHookAndThePictures() {
    DialogHooks hooks;
    InstallRealDialogHooks(hooks);
    QVERIFY(hooks.edit_profile && hooks.about && hooks.export_dialog && hooks.check_file &&
            hooks.show_help && hooks.picture);
    QCOMPARE(hooks.picture(1000).size(), QSize(411, 258));
    // The hook numbers the animation frames from 2000, so 2019 is frame 19. Unlike
    // AnimationFrame(), it does not wrap: 2020 gives a null picture and not frame 0 again.
    QCOMPARE(hooks.picture(2019).toImage(), AnimationFrame(19).toImage());
    QVERIFY(hooks.picture(2020).isNull());
  }
};

QTEST_MAIN(DialogBuilderTest)
#include "dialog_builder_test.moc"
