#pragma once
// "スケジュール...": a small dialog that gives a saved job a schedule of the system's scheduler
// (off, daily at a time, hourly, at login), as `molk-cli schedule` does. Window thread only; the
// dialog waits for the scheduler's programs when OK is pressed.
#include <QDialog>
#include <functional>
#include <string>

class QAction;
class QLabel;
class QMenu;
class QRadioButton;
class QTimeEdit;

namespace molk::window {

class ScheduleDialog : public QDialog {
  public:
    // fullJobPath: the saved job file (native). The dialog shows the schedule the system holds.
    ScheduleDialog(QWidget* parent, std::string fullJobPath);

    // What OK did, for the status bar ("" until then).
    QString outcomeText() const { return outcome_; }

  private:
    void Apply();

    std::string job_;
    QRadioButton* off_;
    QRadioButton* daily_;
    QRadioButton* hourly_;
    QRadioButton* atLogin_;
    QTimeEdit* time_;
    QLabel* error_;
    QString outcome_;
};

// Adds the item "スケジュール..." (object name "menuFileSchedule") to the menu. It is enabled only
// while jobFile() names a saved job file (engine text); its dialog is window-modal, and what it
// did goes to showStatus.
QAction* AddScheduleMenuItem(QWidget* window, QMenu* menu, std::function<std::string()> jobFile,
                             std::function<void(const QString&)> showStatus);

}  // namespace molk::window
