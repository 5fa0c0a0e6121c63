#pragma once
// The About box: product name, version and build, the application's About picture and an OK
// button. Created once at start-up and shown modally each time (MainWindow::cmdAppAboutExecute).
#include <QDialog>

namespace molk::window {

class AboutBox : public QDialog {
    Q_OBJECT
  public:
    explicit AboutBox(QWidget* parent = nullptr);

  protected:
    void showEvent(QShowEvent* event) override;  // centres the box on its main window
};

}  // namespace molk::window
