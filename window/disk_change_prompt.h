#pragma once
// The disk-change prompt: asks the user to put in another disk when a file does not fit on the
// destination, naming the file and showing its size, the free space and the volume's size.
//
// One instance is created at start-up and reused for every prompt (hidden in between). The window
// opens it modally when the worker raises its disk-change request (Open: the window's own event
// loop goes on, so results keep arriving under the prompt) and hands the answer, which comes with
// the finished signal, back:
// kPromptOk (1) copies the same file again, kPromptIgnore (5) gives the file up and goes on,
// kPromptAbort (2) gives it up and stops the run; Esc and the close box answer kPromptAbort too.
// Alt+K (the caption's key) and Alt+O both answer OK.
// Window's thread only.
#include <QDialog>

#include "engine/run_worker.h"

class QLabel;
class QPushButton;

namespace molk::window {

class DiskChangePrompt : public QDialog {
    Q_OBJECT
  public:
    explicit DiskChangePrompt(QWidget* parent = nullptr);

    // Shows a prompt's four texts (engine text, as the worker filled them in).
    void SetTexts(const DiskPromptTexts& texts);
    // SetTexts, then the modal dialog in its own event loop; returns kPromptOk, kPromptIgnore or
    // kPromptAbort.
    int Ask(const DiskPromptTexts& texts);
    // SetTexts, then shows the modal dialog and returns at once; the answer comes with finished.
    void Open(const DiskPromptTexts& texts);

    // Esc and the close box: the answer of the Abort button.
    void reject() override;

  protected:
    void showEvent(QShowEvent* event) override;  // centres the dialog on the screen

  private:
    // A right-aligned label that grows to the left: its right edge stays where the design put it.
    void SetRightAligned(QLabel* label, const QString& text, int right);

    QLabel* lbText1;
    QLabel* lbFreeLabel;
    QLabel* lbFree;
    QLabel* lbFileLabel;
    QLabel* lbFile;
    QLabel* lbTotalLabel;
    QLabel* lbTotal;
    QPushButton* btnOk;
    QPushButton* btnIgnore;
    QPushButton* btnAbort;
    int fileRight_ = 0;  // right edge of lbFile and lbTotal
};

}  // namespace molk::window
