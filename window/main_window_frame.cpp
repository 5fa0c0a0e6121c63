// The main window's frame: construction, the actions and menus, start-up and exit.
#include <QAction>
#include <QCloseEvent>
#include <QIcon>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QWidgetAction>

#include "engine/run_worker.h"
#include "list/desktop_registry.h"
#include "list/harvest.h"
#include "list/resultview.h"
#include "window/about_box.h"
#include "window/default_source.h"
#include "window/disk_change_prompt.h"
#include "window/entry_chooser.h"
#include "window/file_type_words.h"
#include "window/findanimation.h"
#include "window/icons.h"
#include "window/main_window.h"
#include "window/qtext.h"
#include "window/schedule_dialog.h"
#include "window/settings.h"
#include "window/uifonts.h"

namespace molk::window {

MainWindow::MainWindow(StartOptions options, QWidget* parent)
    : QMainWindow(parent), options_(std::move(options)) {
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QString::fromLatin1(kApplicationTitle));
    setWindowIcon(ApplicationIcon());
    setFont(WindowFont());
    entryList.driveRoots = options_.driveRoots ? options_.driveRoots : DefaultSourceFolders;
    colWidths = kDefaultColWidths;

    CreateActions();
    CreateMenus();
    CreateControls();
    ConnectFields();

    // Run control's idle handler; it runs only while a run is not complete.
    idleTimer_ = new QTimer(this);
    idleTimer_->setObjectName(QStringLiteral("idleTimer"));
    idleTimer_->setInterval(10);
    connect(idleTimer_, &QTimer::timeout, this, &MainWindow::AppIdle);

    move(kDesignBounds[0], kDesignBounds[1]);
    resize(kDesignBounds[2], kDesignBounds[3]);
}

MainWindow::~MainWindow() {
    ShutDown();
    // A run that closed the window on success was kept until now; its worker has ended. The rows
    // go before the records they refer to.
    if (listView != nullptr) listView->Model()->Clear();
    runWorker.reset();
}

std::unique_ptr<MainWindow> CreateMainWindow(StartOptions options) {
    auto form = std::make_unique<MainWindow>(std::move(options));
    form->Initialize();
    form->CreateDialogs();
    return form;
}

// ---- Actions and menus ----

QAction* MainWindow::AddCommand(const char* name, const QString& caption,
                                void (MainWindow::*handler)()) {
    auto* action = new QAction(caption, this);
    action->setObjectName(QString::fromLatin1(name));
    connect(action, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    addAction(action);  // its shortcut works anywhere in the window
    return action;
}

// A menu item bound to a command, as a menu item linked to an action: choosing it runs the
// command, it shows the command's caption, and it takes the command's enabled state whenever that
// changes, yet keeps its own check mark and may be enabled or disabled on its own in between (run
// control locks some items without touching their commands). The command carries the shortcut;
// the item only shows its text.
QAction* MainWindow::AddMenuItem(QMenu* menu, QAction* command, const char* name,
                                 const QString& shortcutText) {
    auto* item = new QAction(menu);
    item->setObjectName(QString::fromLatin1(name));
    auto caption = [command, shortcutText] {
        return shortcutText.isEmpty() ? command->text() : command->text() + u'\t' + shortcutText;
    };
    item->setText(caption());
    item->setEnabled(command->isEnabled());
    auto commandEnabled = std::make_shared<bool>(command->isEnabled());
    connect(command, &QAction::changed, item, [item, command, caption, commandEnabled] {
        item->setText(caption());
        if (*commandEnabled != command->isEnabled()) {
            *commandEnabled = command->isEnabled();
            item->setEnabled(*commandEnabled);
        }
    });
    connect(item, &QAction::triggered, command, [item, command] {
        // Qt ticks a checkable item before it reports the click; the command decides the mark.
        if (item->isCheckable()) item->setChecked(!item->isChecked());
        command->trigger();
    });
    menu->addAction(item);
    return item;
}

void MainWindow::CreateActions() {
    cmdFileNew =
        AddCommand("cmdFileNew", QStringLiteral("新規作成(&N)"), &MainWindow::cmdFileNewExecute);
    cmdFileOpen =
        AddCommand("cmdFileOpen", QStringLiteral("開く(&O)..."), &MainWindow::cmdFileOpenExecute);
    cmdFileSaveAs = AddCommand("cmdFileSaveAs", QStringLiteral("名前を付けて保存(&A)..."),
                               &MainWindow::cmdFileSaveAsExecute);
    cmdExitOnSuccess = AddCommand("cmdExitOnSuccess", QStringLiteral("成功したら &MOLK を終了"),
                                  &MainWindow::cmdExitOnSuccessExecute);
    cmdCaptionFileName =
        AddCommand("cmdCaptionFileName", QString(), &MainWindow::cmdCaptionFileNameExecute);
    cmdAppClose =
        AddCommand("cmdAppClose", QStringLiteral("終了(&X)"), &MainWindow::cmdAppCloseExecute);

    cmdRunStart =
        AddCommand("cmdRunStart", QStringLiteral("開始"), &MainWindow::cmdRunStartExecute);
    cmdRunStart->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    cmdRunStart->setIcon(QIcon(QStringLiteral(":/icons/run-start.png")));
    cmdRunAbort =
        AddCommand("cmdRunAbort", QStringLiteral("中止"), &MainWindow::cmdRunAbortExecute);
    cmdRunAbort->setShortcut(QKeySequence(Qt::Key_Escape));
    cmdRunAbort->setIcon(QIcon(QStringLiteral(":/icons/run-abort.png")));
    cmdRunAbort->setEnabled(false);
    // Enabled and disabled with the run; it starts the same job again.
    cmdRunRestart =
        AddCommand("cmdRunRestart", QStringLiteral("再実行"), &MainWindow::cmdRunRestartExecute);
    cmdRunRestart->setShortcut(QKeySequence(Qt::Key_F5));

    cmdEntryNew = AddCommand("cmdEntryNew", QStringLiteral("新しいエントリを追加(&N)"),
                             &MainWindow::cmdEntryNewExecute);
    cmdEntryMoveUp = AddCommand("cmdEntryMoveUp", QStringLiteral("１つ上へ移動(&U)"),
                                &MainWindow::cmdEntryMoveUpExecute);
    cmdEntryMoveDown = AddCommand("cmdEntryMoveDown", QStringLiteral("１つ下へ移動(&D)"),
                                  &MainWindow::cmdEntryMoveDownExecute);
    cmdEntryDelete = AddCommand("cmdEntryDelete", QStringLiteral("このエントリを削除(&R)"),
                                &MainWindow::cmdEntryDeleteExecute);

    cmdOptionOverwrite = AddCommand("cmdOptionOverwrite", QStringLiteral("すべて上書き(&O)"),
                                    &MainWindow::cmdOptionOverwriteExecute);
    cmdOptionModified = AddCommand("cmdOptionModified", QStringLiteral("更新日時のみ(&M)"),
                                   &MainWindow::cmdOptionModifiedExecute);

    cmdAppHelp =
        AddCommand("cmdAppHelp", QStringLiteral("目次(&C)"), &MainWindow::cmdAppHelpExecute);
    cmdAppAbout = AddCommand("cmdAppAbout", QStringLiteral("バージョン情報(&A)..."),
                             &MainWindow::cmdAppAboutExecute);
    cmdRegFileType =
        AddCommand("cmdRegFileType", RegisterFileTypeCaption(), &MainWindow::cmdRegFileTypeExecute);
    cmdUnregFileType = AddCommand("cmdUnregFileType", UnregisterFileTypeCaption(),
                                  &MainWindow::cmdUnregFileTypeExecute);
    cmdAutoDst = AddCommand("cmdAutoDst", QStringLiteral("自動"), &MainWindow::cmdAutoDstExecute);

    // The result list's item commands (category "一覧"), without shortcuts.
    auto listCommand = [this](const char* name, const QString& caption,
                              void (MainWindow::*handler)()) {
        QAction* a = AddCommand(name, caption, handler);
        a->setProperty("category", QStringLiteral("一覧"));
        return a;
    };
    cmdListShellExecute = listCommand("cmdListShellExecute", QStringLiteral("開く(&O)"),
                                      &MainWindow::cmdListShellExecuteExecute);
    cmdListExcludeFile = listCommand("cmdListExcludeFile", QStringLiteral("一覧から外す(&X)"),
                                     &MainWindow::cmdListExcludeFileExecute);
    cmdListExcludeExt =
        listCommand("cmdListExcludeExt", QStringLiteral("この拡張子を一覧から外す(&G)"),
                    &MainWindow::cmdListExcludeExtExecute);
    cmdListDelete = listCommand("cmdListDelete", QStringLiteral("このファイルをごみ箱に捨てる(&D)"),
                                &MainWindow::cmdListDeleteExecute);
    cmdListCopyPath = listCommand("cmdListCopyPath", QStringLiteral("パスをコピー(&C)"),
                                  &MainWindow::cmdListCopyPathExecute);
    cmdListOpenFolder = listCommand("cmdListOpenFolder", QStringLiteral("フォルダを開く(&F)"),
                                    &MainWindow::cmdListOpenFolderExecute);
    cmdListExcludeFolder =
        listCommand("cmdListExcludeFolder", QStringLiteral("このフォルダを一覧から外す(&E)"),
                    &MainWindow::cmdListExcludeFolderExecute);
}

void MainWindow::CreateMenus() {
    QMenuBar* MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    auto addMenu = [](QMenuBar* bar, const char* name, const QString& title) {
        QMenu* m = bar->addMenu(title);
        m->setObjectName(QString::fromLatin1(name));
        return m;
    };

    QMenu* menuFile = addMenu(MainMenu1, "menuFile", QStringLiteral("作業内容(&F)"));
    AddMenuItem(menuFile, cmdFileNew, "menuFileNew");
    AddMenuItem(menuFile, cmdFileOpen, "menuFileOpen");
    AddMenuItem(menuFile, cmdFileSaveAs, "menuFileSaveAs");
    AddScheduleMenuItem(
        this, menuFile, [this] { return jobFileName; },
        [this](const QString& text) { SetStatusText(text); });
    menuFile->addSeparator();
    menuExitOnSuccess = AddMenuItem(menuFile, cmdExitOnSuccess, "menuExitOnSuccess");
    menuExitOnSuccess->setCheckable(true);
    menuFile->addSeparator();
    AddMenuItem(menuFile, cmdAppClose, "menuAppClose");

    QMenu* menuRun = addMenu(MainMenu1, "menuRun", QStringLiteral("実行(&R)"));
    menuRunStart = AddMenuItem(menuRun, cmdRunStart, "menuRunStart", QStringLiteral("Enter"));
    menuRunAbort = AddMenuItem(menuRun, cmdRunAbort, "menuRunAbort", QStringLiteral("Esc"));
    menuRunRetry = AddMenuItem(menuRun, cmdRunRestart, "menuRunRetry", QStringLiteral("F5"));

    menuEntries = addMenu(MainMenu1, "menuEntries", QStringLiteral("エントリ(&E)"));
    entryChooser = new EntryChooser(menuEntries);
    auto* entryRows = new QWidgetAction(menuEntries);
    entryRows->setObjectName(QStringLiteral("menuEntryRows"));
    entryRows->setDefaultWidget(entryChooser);
    menuEntries->addAction(entryRows);
    connect(entryChooser, &EntryChooser::chosen, this, &MainWindow::cmdEntryEditExecute);
    // The rows show the entries' sources as they are now, typed a moment ago or not.
    connect(menuEntries, &QMenu::aboutToShow, this, &MainWindow::RefreshEntryChooser);
    // The menu makes the rows its current item when it opens from the keyboard and when the keys
    // reach them; the arrow keys then move through the rows, not past them.
    connect(menuEntries, &QMenu::hovered, entryChooser, [this, entryRows](QAction* item) {
        if (item == entryRows) entryChooser->setFocus(Qt::PopupFocusReason);
    });
    N3 = menuEntries->addSeparator();
    N3->setObjectName(QStringLiteral("N3"));
    menuEntryNew = AddMenuItem(menuEntries, cmdEntryNew, "menuEntryNew");
    menuEntryMoveUp = AddMenuItem(menuEntries, cmdEntryMoveUp, "menuEntryMoveUp");
    menuEntryMoveDown = AddMenuItem(menuEntries, cmdEntryMoveDown, "menuEntryMoveDown");
    menuEntryDelete = AddMenuItem(menuEntries, cmdEntryDelete, "menuEntryDelete");

    QMenu* menuOption = addMenu(MainMenu1, "menuOption", QStringLiteral("詳細設定(&O)"));
    menuOptionOverwrite = AddMenuItem(menuOption, cmdOptionOverwrite, "menuOptionOverwrite");
    menuOptionOverwrite->setCheckable(true);
    menuOptionModified = AddMenuItem(menuOption, cmdOptionModified, "menuOptionModified");
    menuOptionModified->setCheckable(true);

    QMenu* menuHelp = addMenu(MainMenu1, "menuHelp", QStringLiteral("ヘルプ(&H)"));
    AddMenuItem(menuHelp, cmdAppHelp, "menuAppHelp");
    AddMenuItem(menuHelp, cmdAppAbout, "menuAppAbout");
    menuHelp->addSeparator();
    QMenu* menuTools = menuHelp->addMenu(QStringLiteral("ツール(&T)"));
    menuTools->setObjectName(QStringLiteral("menuTools"));
    AddMenuItem(menuTools, cmdRegFileType, "menuRegFileType");
    AddMenuItem(menuTools, cmdUnregFileType, "menuUnregFileType");

    // The result list's item menu; the list pops it up on a right click.
    popupListItem = new QMenu(this);
    popupListItem->setObjectName(QStringLiteral("popupListItem"));
    AddMenuItem(popupListItem, cmdListShellExecute, "menuListShellExecute");
    AddMenuItem(popupListItem, cmdListExcludeFile, "menuListExcludeFile");
    AddMenuItem(popupListItem, cmdListExcludeExt, "menuListExcludeExt");
    AddMenuItem(popupListItem, cmdListDelete, "menuListDelete");
    popupListItem->addSeparator()->setObjectName(QStringLiteral("N1"));
    AddMenuItem(popupListItem, cmdListOpenFolder, "menuListOpenFolder");
    AddMenuItem(popupListItem, cmdListExcludeFolder, "menuListExcludeFolder");
    AddMenuItem(popupListItem, cmdListCopyPath, "menuListCopyPath", QStringLiteral("Ctrl+C"));
}

// ---- Start-up and exit ----

void MainWindow::Initialize() {
    // The file types and their standard icons come first: the result list draws from fileIcons.
    registry = options_.registry ? std::move(options_.registry) : MakeDesktopRegistry();
    fileTypeManager = std::make_unique<FileTypeManager>(*registry);
    fileTypeManager->LoadStandardTypes(&fileIcons);
    defaultDstPath = DefaultDstPath();
    defaultIgnoreFilter = kBuiltinIgnoreFilter;
    ReadSettings();
    entryList.defaultIgnoreFilter = defaultIgnoreFilter;
    // The result list lies over its placeholder; its item menu is enabled by the fields' lock.
    listView = new ResultListView(colWidths, &fileIcons, centralWidget());
    listView->SetItemMenu(popupListItem, [this] { return edSrcPath->isEnabled(); });
    // Opening is the menu's 開く, for one selected row; copying takes every selected row.
    connect(listView, &ResultListView::OpenRequested, this, [this] {
        if (listView->SelectedCount() == 1) cmdListShellExecute->trigger();
    });
    connect(listView, &ResultListView::CopyRequested, cmdListCopyPath, &QAction::trigger);
    // Tab reaches the list after the buttons, as a click or the start command does.
    listView->setFocusPolicy(Qt::StrongFocus);
    setTabOrder(btnRunAbort, listView);
    SetResultListWidget(listView);
    harvester_ = std::make_unique<ResultHarvester>(*listView->Model(), *fileTypeManager, listView);
    entryList.Clear();
    HandleCommandLine();
}

void MainWindow::HandleCommandLine() {
    const std::vector<std::string>& args = options_.arguments;
    if (args.empty()) {
        cmdFileNew->trigger();
        return;
    }
    // The last argument is the job file, opened as the open command does without its dialog.
    jobFileName = platform::NativeToAnsi(args.back());
    const bool runAtOnce =
        args.size() == 2 &&
        QLocale().toUpper(QString::fromLocal8Bit(args.front())) == QStringLiteral("/RUN");
    // A file that is no job file starts no run, and the process ends with a failure for whoever
    // started it. Opened to be run (the shell's open action, a shortcut), there is nothing to do
    // once its error box is read: the window closes with that failure instead of waiting on a
    // new job nobody asked for. Opened to be edited, the window starts with a new job.
    if (!OpenJobFile()) {
        jobFileName.clear();
        cmdFileNew->trigger();
        exitStatus_ = 1;
        if (runAtOnce) QTimer::singleShot(0, this, &QWidget::close);
        return;
    }
    if (runAtOnce) {
        startedToRun_ = true;
        cmdRunStart->trigger();
    }
}

void MainWindow::CreateDialogs() {
    if (aboutBox == nullptr) aboutBox = new AboutBox(this);
    // A run started from the command line is already going; its first prompt can come only once
    // the event loop runs, after this.
    if (diskChangePrompt == nullptr) {
        diskChangePrompt = new DiskChangePrompt(this);
        connect(diskChangePrompt, &QDialog::finished, this, &MainWindow::DiskChangePromptFinished);
    }
}

void MainWindow::ShutDown() {
    if (formDestroyed_) return;
    formDestroyed_ = true;
    if (idleTimer_ != nullptr) idleTimer_->stop();
    CloseDiskChangePrompt();
    cmdRunAbortExecute();
    // No worker output may arrive while the list is read and the settings are written.
    if (runWorker) runWorker->WaitFor();
    if (listView != nullptr) colWidths = listView->ReadColumnWidths();
    WriteSettings();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!closeWithoutQuestion_ && !ConfirmJobMayGo()) {
        event->ignore();
        return;
    }
    closeWithoutQuestion_ = true;  // a second close event while shutting down asks nothing
    ShutDown();
    event->accept();
}

bool MainWindow::event(QEvent* event) {
    // The status bar holds one simple text; menu hovers must not blank it with empty tips.
    if (event->type() == QEvent::StatusTip) return true;
    const bool handled = QMainWindow::event(event);
    // Shown, hidden, minimised or restored: the idle timer's pace follows at once.
    switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::WindowStateChange:
            IdleTimerFollowWindow();
            break;
        default:
            break;
    }
    return handled;
}

void MainWindow::SetStatusText(const QString& text) {
    statusBar_->showMessage(text);
}

QString MainWindow::StatusText() const {
    return statusBar_->currentMessage();
}

void MainWindow::SetRunLocked(bool locked) {
    runLocked_ = locked;
    // A new job or an opened one would replace the entries the worker is reading.
    cmdFileNew->setEnabled(!locked);
    cmdFileOpen->setEnabled(!locked);
}

// ---- Commands of the frame ----

void MainWindow::cmdAppAboutExecute() {
    if (aboutBox != nullptr) aboutBox->exec();
}

}  // namespace molk::window
