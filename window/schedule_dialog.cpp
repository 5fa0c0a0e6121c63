/*
 * Lets the user see and change the system's schedule for one saved job. The menu item opens the
 * dialog, whose constructor checks the button that matches what CurrentSchedule reports. OK runs
 * Apply, which turns the checked button into an optional Schedule and hands it to ScheduleJob. A
 * failure stays in the dialog as text; a success is kept in outcome_, and the accepted signal
 * carries it to the caller's showStatus. outcome_ therefore has to be set before accept() is
 * called.
 */
#include "window/schedule_dialog.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "engine/paths.h"
#include "engine/schedule_job.h"
#include "platform/system.h"
#include "platform/text.h"
#include "window/qtext.h"

namespace molk::window {

using platform::Schedule;

ScheduleDialog::ScheduleDialog(QWidget* parent, std::string fullJobPath)
    : QDialog(parent), job_(std::move(fullJobPath)) {
    setObjectName(QStringLiteral("ScheduleDialog"));
    setWindowTitle(QStringLiteral("スケジュール"));
    auto* layout = new QVBoxLayout(this);
    auto* job = new QLabel(QString::fromStdString(job_), this);
    job->setObjectName(QStringLiteral("lbScheduleJob"));
    layout->addWidget(job);
    // The buttons share the dialog as parent, so Qt keeps them exclusive: checking one clears the
    // others.
    auto radio = [&](const char* name, const QString& caption) {
        auto* r = new QRadioButton(caption, this);
        r->setObjectName(QString::fromLatin1(name));
        layout->addWidget(r);
        return r;
    };
    off_ = radio("rbScheduleOff", QStringLiteral("なし(&N)"));
    daily_ = radio("rbScheduleDaily", QStringLiteral("毎日(&D)"));
    time_ = new QTimeEdit(this);
    time_->setObjectName(QStringLiteral("edScheduleTime"));
    time_->setDisplayFormat(QStringLiteral("HH:mm"));
    layout->addWidget(time_);
    hourly_ = radio("rbScheduleHourly", QStringLiteral("1 時間ごと(&H)"));
    atLogin_ = radio("rbScheduleAtLogin", QStringLiteral("ログイン時(&L)"));
    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("lbScheduleError"));
    error_->setWordWrap(true);
    layout->addWidget(error_);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole)
        ->setObjectName(QStringLiteral("btnScheduleOk"));
    buttons->addButton(QStringLiteral("キャンセル"), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("btnScheduleCancel"));
    layout->addWidget(buttons);
    // OK goes to Apply and not straight to accept(), so that a failed change can keep the dialog
    // open.
    connect(buttons, &QDialogButtonBox::accepted, this, &ScheduleDialog::Apply);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(daily_, &QRadioButton::toggled, time_, &QWidget::setEnabled);

    // What the system holds now; a weekly schedule made by molk-cli shows as its day's time.
    off_->setChecked(true);
    // The time offered when the system holds no daily or weekly schedule.
    time_->setTime(QTime(2, 30));
    if (const auto now = CurrentSchedule(job_)) {
        switch (now->schedule.kind) {
            case Schedule::Kind::kDaily:
            case Schedule::Kind::kWeekly:
                daily_->setChecked(true);
                time_->setTime(QTime(now->schedule.hour, now->schedule.minute));
                break;
            case Schedule::Kind::kHourly:
                hourly_->setChecked(true);
                break;
            case Schedule::Kind::kAtLogin:
                atLogin_->setChecked(true);
                break;
        }
    }
    // toggled fires only on a change. With off, hourly or login chosen above, daily_ never
    // changed, so the time field would still be enabled without this line.
    time_->setEnabled(daily_->isChecked());
}

void ScheduleDialog::Apply() {
    // Empty stands for "off". Daily at 02:30 becomes {kDaily, 2, 30}; the hourly and login kinds
    // take no time from the field.
    std::optional<Schedule> wanted;
    if (daily_->isChecked())
        wanted = Schedule{Schedule::Kind::kDaily, time_->time().hour(), time_->time().minute()};
    else if (hourly_->isChecked())
        wanted = Schedule{Schedule::Kind::kHourly};
    else if (atLogin_->isChecked())
        wanted = Schedule{Schedule::Kind::kAtLogin};
    // Off with no schedule held is nothing to do, not an error.
    if (!wanted && !CurrentSchedule(job_)) {
        outcome_ = QStringLiteral("スケジュールはありません。");
        accept();
        return;
    }
    const platform::ScheduleOutcome o = ScheduleJob(job_, wanted);
    if (!o.error.empty()) {
        error_->setText(QString::fromStdString(o.error));
        return;  // the dialog stays, saying why
    }
    outcome_ =
        wanted ? QStringLiteral("スケジュール: ") +
                     QString::fromStdString(platform::ScheduleText(*wanted) + " (" + o.what + ")")
               : QStringLiteral("スケジュールを解除しました。");
    accept();
}

QAction* AddScheduleMenuItem(QWidget* window, QMenu* menu, std::function<std::string()> jobFile,
                             std::function<void(const QString&)> showStatus) {
    auto* item = new QAction(QStringLiteral("スケジュール..."), menu);
    item->setObjectName(QStringLiteral("menuFileSchedule"));
    menu->addAction(item);
    // Asked anew each time the menu opens, since the window's job may have been saved or replaced
    // in between.
    QObject::connect(menu, &QMenu::aboutToShow, item,
                     [item, jobFile] { item->setEnabled(!jobFile().empty()); });
    QObject::connect(item, &QAction::triggered, window, [window, jobFile, showStatus] {
        const std::string job = jobFile();
        if (job.empty()) return;  // only a saved job can run by itself
        auto* dialog = new ScheduleDialog(window, platform::AnsiToNative(FolderFullPath(job)));
        // open() returns at once, so the dialog lives on the heap and deletes itself when closed.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowModality(Qt::WindowModal);
        // Qt defers the deletion to the event loop, so the dialog can still be read here. Cancel
        // emits rejected instead and leaves the status bar alone.
        QObject::connect(dialog, &QDialog::accepted, window,
                         [dialog, showStatus] { showStatus(dialog->outcomeText()); });
        dialog->open();
    });
    return item;
}

}  // namespace molk::window
