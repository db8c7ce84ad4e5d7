#include "frm_main.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QPalette>
#include <QTimer>

#include "change_handling.h"
#include "length_limit.h"
#include "program_icon.h"
#include "send_action.h"

Alerts desktopAlerts() {
  return {
      .showNotice =
          [](const QString& text, const std::function<void(QWidget&)>& shown) {
            // No title of ours: Qt then titles the box with the application name.
            QMessageBox notice(QMessageBox::NoIcon, QString(), text, QMessageBox::Ok);
            // Runs in the box's own event loop, once exec has shown it.
            QTimer::singleShot(0, &notice, [&] { shown(notice); });
            notice.exec();
          },
      .showFailure =
          [](QWidget* parent, const QString& text) {
            QMessageBox::warning(parent, QString::fromLatin1(kProductName), text);
          },
      .beep = [] { QApplication::beep(); },
  };
}

frmMain::frmMain(DesktopServices& desktop, Alerts alerts)
    : desktop_(desktop),
      alerts_(std::move(alerts)),
      Picture1(QStringLiteral("Picture1"), QStringLiteral(":/pictures/background.gif"), this),
      cmdButton(QStringLiteral("cmdButton"), QStringLiteral(":/pictures/send.gif"), this),
      Text1(QString::fromLatin1(kPrompt), this),
      Text2(this),
      Text3(this) {
  setUpFrame();
  placeControls();
  setTabOrderByTabIndex();
  nameControls();
  routeEvents();
  Picture1.setFocus();
}

void frmMain::load() {
  // No chat window yet is not a fault at start-up: the user may open it later, and a click on the
  // send picture says so if it is still missing.
  logStartUpActivation(desktop_.activateWindow(kStartUpChatWindowTitle));
  // Opened while the chat is in front, the notice stays under it with some window managers (KWin
  // at its higher focus-stealing prevention levels): the user would see only the chat, and the
  // Enter meant for the notice would go there. So it comes forward the same way, after the chat.
  alerts_.showNotice(QString::fromLatin1(kNoticeText), [this](QWidget& notice) {
    static_cast<void>(desktop_.activateOwnWindow(notice.winId()));
  });
}

void frmMain::setUpFrame() {
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(QString::fromLatin1(kMainWindowCaption));
  // A fixed single border with only the close box: no minimize, no maximize, no resizing.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(kClientWidth, kClientHeight);
  setWindowIcon(programIcon());

  QPalette back = palette();
  back.setColor(QPalette::Window, QApplication::palette("QMenu").color(QPalette::WindowText));
  setPalette(back);
  setAutoFillBackground(true);
}

void frmMain::placeControls() {
  // Each one raised above those before it, so the last one of the design ends up in front.
  for (const ControlDesign& design : kControlDesign) {
    QWidget& control = widgetOf(design.control);
    control.setGeometry(design.left, design.top, design.width, design.height);
    control.raise();
  }

  Text1.setObjectName(QStringLiteral("Text1"));
  Text2.setObjectName(QStringLiteral("Text2"));
  Text3.setObjectName(QStringLiteral("Text3"));
  limitLength(Text3, kComposedLineLimit);
  // Qt passes the window's back colour down to its children; the boxes keep the toolkit's own.
  for (QLineEdit* box : {&Text1, &Text2, &Text3}) {
    const QPalette defaults = QApplication::palette(box);
    QPalette own = box->palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
      own.setBrush(group, QPalette::Window, defaults.brush(group, QPalette::Window));
    }
    box->setPalette(own);
  }
}

void frmMain::setTabOrderByTabIndex() {
  constexpr auto order = tabOrder();
  for (std::size_t i = 1; i < order.size(); ++i)
    setTabOrder(&widgetOf(order[i - 1]), &widgetOf(order[i]));
}

QWidget& frmMain::widgetOf(frmMainControl control) {
  switch (control) {
    case frmMainControl::Picture1:
      return Picture1;
    case frmMainControl::cmdButton:
      return cmdButton;
    case frmMainControl::Text1:
      return Text1;
    case frmMainControl::Text2:
      return Text2;
    case frmMainControl::Text3:
      return Text3;
  }
  return Picture1;
}

void frmMain::nameControls() {
  for (const ControlDesign& design : kControlDesign) {
    const ControlWords words = wordsFor(design.control);
    QWidget& control = widgetOf(design.control);
    control.setAccessibleName(QString::fromUtf8(words.name));
    control.setAccessibleDescription(QString::fromUtf8(words.description));
  }
  cmdButton.actAsButton();
}

void frmMain::routeEvents() {
  connect(&Text1, &QLineEdit::textChanged, this, &frmMain::Text1_Change);
  connect(&Text3, &QLineEdit::inputRejected, this, [this] { alerts_.beep(); });
  connect(&cmdButton, &PictureBox::clicked, this, &frmMain::cmdButton_Click);
  connect(&sender_, &SendWorker::progressed, &cmdButton, &PictureBox::showProgress);
  connect(&sender_, &SendWorker::finished, this, &frmMain::cmdButton_SendFinished);
}

void frmMain::Text1_Change() {
  // The typed character stays in Text1, so the user sees what did not go in.
  if (handleText1Change(text1Box_, text2Box_, text3Box_) == ChangeOutcome::DoesNotFit) {
    alerts_.beep();
  }
}

// The line is typed off the window's thread; a click while it is being typed starts nothing.
void frmMain::cmdButton_Click() {
  desktop_.setUserActionTime(cmdButton.lastClickTime());
  sender_.start(text3Box_.text());
}

void frmMain::cmdButton_SendFinished() {
  cmdButton.hideProgress();
  const Result& sent = *sender_.result();
  // A send stops only when the window is closing; the user who closed it needs no message.
  if (!sent && sent.failure().kind != FailureKind::Stopped) {
    alerts_.showFailure(this, QString::fromStdString(sent.failure().message));
  }
}

void frmMain::closeEvent(QCloseEvent* event) {
  sender_.stopAndWait();
  event->accept();
}
