#pragma once

#include <QLineEdit>
#include <QString>
#include <QWidget>
#include <functional>
#include <string_view>

#include "desktop_services.h"
#include "frm_main_design.h"
#include "frm_main_texts.h"
#include "line_edit_text_box.h"
#include "picture_box.h"
#include "prompt_selection.h"
#include "send_worker.h"

inline constexpr char kDesktopFileId[] = "io.github.zornivex.Zornivex";

// How the window reaches the user outside its own controls. Tests put recorders in their place, so
// that nothing blocks on a modal box and the beep can be counted.
struct Alerts {
  // Calls `shown` with the notice once it is on the screen, and returns when it is closed.
  std::function<void(const QString& text, const std::function<void(QWidget& notice)>& shown)>
      showNotice;
  std::function<void(QWidget* parent, const QString& text)> showFailure;
  std::function<void()> beep;
};

// Message boxes and the desktop's beep.
Alerts desktopAlerts();

// The program's only window: the input box, the glyph box, the composed line, the send picture and
// the background.
class frmMain : public QWidget {
  Q_OBJECT

 public:
  explicit frmMain(DesktopServices& desktop, Alerts alerts = desktopAlerts());

  // The start-up sequence, run once before the window is first shown.
  void load();

 protected:
  // Stops a send under way, with the keys released and the keyboard put back, before the window
  // goes.
  void closeEvent(QCloseEvent* event) override;

 private:
  void setUpFrame();
  void placeControls();
  void setTabOrderByTabIndex();
  QWidget& widgetOf(frmMainControl control);
  // For screen readers: the names and roles that the pictures and the boxes do not show.
  void nameControls();
  void routeEvents();

  void Text1_Change();
  void cmdButton_Click();
  void cmdButton_SendFinished();

  DesktopServices& desktop_;
  Alerts alerts_;

  // Declared back to front: Qt stacks later children above earlier ones, and the tab chain starts
  // in the same order.
  PictureBox Picture1;
  PictureBox cmdButton;
  QLineEdit Text1;
  QLineEdit Text2;
  QLineEdit Text3;

  LineEditTextBox text1Box_{Text1};
  LineEditTextBox text2Box_{Text2};
  LineEditTextBox text3Box_{Text3};
  PromptSelection promptSelection_{Text1, QString::fromLatin1(kPrompt)};

  // Last, so that it is stopped and joined before anything it reports to goes.
  SendWorker sender_{desktop_, this};
};
