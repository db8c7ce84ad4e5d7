#include "frm_main.h"

#include <QApplication>
#include <QMessageBox>
#include <QPalette>

#include "change_handling.h"
#include "send_action.h"

Alerts desktopAlerts() {
  return {
      .showNotice =
          [](const QString& text) {
            // No title of ours: Qt then titles the box with the application name.
            QMessageBox notice(QMessageBox::NoIcon, QString(), text, QMessageBox::Ok);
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
  routeEvents();
  Picture1.setFocus();
}

void frmMain::load() {
  // No chat window yet is not a fault at start-up: the user may open it later, and a click on the
  // send picture says so if it is still missing.
  static_cast<void>(desktop_.activateWindow(kStartUpChatWindowTitle));
  alerts_.showNotice(QString::fromLatin1(kNoticeText));
}

void frmMain::setUpFrame() {
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(QString::fromLatin1(kMainWindowCaption));
  // A fixed single border with only the close box: no minimize, no maximize, no resizing.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(301, 162);
  setWindowIcon(QIcon(QStringLiteral(":/pictures/icon.png")));

  QPalette back = palette();
  back.setColor(QPalette::Window, QApplication::palette("QMenu").color(QPalette::WindowText));
  setPalette(back);
  setAutoFillBackground(true);
}

void frmMain::placeControls() {
  Picture1.setGeometry(0, 0, 313, 161);
  cmdButton.setGeometry(176, 24, 105, 41);
  Text1.setGeometry(24, 24, 145, 33);
  Text2.setGeometry(248, 72, 25, 25);
  Text3.setGeometry(24, 72, 217, 33);

  Text1.setObjectName(QStringLiteral("Text1"));
  Text2.setObjectName(QStringLiteral("Text2"));
  Text3.setObjectName(QStringLiteral("Text3"));
  Text3.setMaxLength(kComposedLineLimit);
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
  setTabOrder(&Picture1, &cmdButton);
  setTabOrder(&cmdButton, &Text1);
  setTabOrder(&Text1, &Text2);
  setTabOrder(&Text2, &Text3);
}

void frmMain::routeEvents() {
  connect(&Text1, &QLineEdit::textChanged, this, &frmMain::Text1_Change);
  connect(&cmdButton, &PictureBox::clicked, this, &frmMain::cmdButton_Click);
}

void frmMain::Text1_Change() {
  // The typed character stays in Text1, so the user sees what did not go in.
  if (handleText1Change(text1Box_, text2Box_, text3Box_) == ChangeOutcome::DoesNotFit) {
    alerts_.beep();
  }
}

void frmMain::cmdButton_Click() {
  if (const Result sent = handleCmdButtonClick(text3Box_, desktop_); !sent) {
    alerts_.showFailure(this, QString::fromStdString(sent.failure().message));
  }
}
