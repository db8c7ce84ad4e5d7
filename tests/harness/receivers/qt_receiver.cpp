#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QString>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <string_view>

// A stand-in chat window for the delivery tests: every line entered is appended to a file, so a
// test can compare exactly what arrived with what was sent. With --dialog TITLE it opens a modal
// dialog of its own with that title and a text box, as a chat's settings or file dialog would;
// a line entered there is written to the file after "dialog: ".
int main(int argc, char** argv) {
  // Read before QApplication exists: Qt takes "--title" for itself and removes it from argv.
  QString title;
  QString outputPath;
  QString dialogTitle;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view option = argv[i];
    if (option == "--title") {
      title = QString::fromLocal8Bit(argv[i + 1]);
    } else if (option == "--output") {
      outputPath = QString::fromLocal8Bit(argv[i + 1]);
    } else if (option == "--dialog") {
      dialogTitle = QString::fromLocal8Bit(argv[i + 1]);
    }
  }
  if (title.isEmpty() || outputPath.isEmpty()) {
    std::fputs("usage: qt_receiver --title TITLE --output FILE [--dialog TITLE]\n", stderr);
    return 2;
  }

  QApplication app(argc, argv);
  QFile output(outputPath);
  if (!output.open(QIODevice::WriteOnly | QIODevice::Append)) {
    std::fprintf(stderr, "qt_receiver: cannot open %s for appending: %s\n", qPrintable(outputPath),
                 qPrintable(output.errorString()));
    return 1;
  }

  QLineEdit edit;
  edit.setWindowTitle(title);
  // Long test lines must not be cut at QLineEdit's default limit of 32767.
  edit.setMaxLength(1'000'000);
  edit.resize(600, edit.sizeHint().height());
  QObject::connect(&edit, &QLineEdit::returnPressed, [&] {
    output.write(edit.text().toUtf8() + '\n');
    output.flush();
    edit.clear();
  });
  edit.show();
  edit.activateWindow();
  edit.setFocus();

  QDialog dialog(&edit);
  if (!dialogTitle.isEmpty()) {
    dialog.setWindowTitle(dialogTitle);
    dialog.setModal(true);
    auto* box = new QLineEdit(&dialog);
    (new QVBoxLayout(&dialog))->addWidget(box);
    QObject::connect(box, &QLineEdit::returnPressed, [&] {
      output.write("dialog: " + box->text().toUtf8() + '\n');
      output.flush();
      box->clear();
    });
    QTimer::singleShot(0, &dialog, [&] { dialog.show(); });
  }
  return app.exec();
}
