#pragma once
// The main window: the job's entries in five fields and the entry menu, the menus and commands,
// the run animation, the place of the result list and the status bar.
//
// MainWindow owns the job (entryList, currentEntry), the settings members, the folder picker and
// the About box. Everything here runs on the window's thread. While a run holds the controls locked
// (SetRunLocked), the job must not change: the worker reads entryList without a lock then, so
// the commands that would change it do nothing.
//
// The class is implemented in several files: main_window_frame.cpp (start-up, exit, menus, actions,
// About), main_window_layout.cpp (controls and their places), main_window_fields.cpp (the input
// fields), main_window_entries.cpp (entries, the entry menu, option marks), main_window_jobfile.cpp
// (the job-file commands), main_window_listcmds.cpp (the result list's item commands),
// main_window_shell.cpp (the desktop commands), main_window_settings.cpp (molk.ini) and
// main_window_run.cpp (run control).
#include <QList>
#include <QMainWindow>
#include <QRect>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>  // Desktop commands
#include <string>
#include <vector>

#include "engine/entry.h"
#include "engine/inifile.h"
#include "engine/jobfile.h"
#include "list/filetype.h"
#include "list/imagelist.h"
#include "list/registry.h"
#include "platform/filetime.h"
#include "window/folderselector.h"
#include "window/language.h"

class QAction;
class QActionGroup;
class QComboBox;
class QFileDialog;  // Job-file commands
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QTimer;
class QUrl;  // Desktop commands

namespace molk {
class ResultHarvester;  // Run control
class ResultListView;   // Run control
class RunWorker;        // Run control
}  // namespace molk

namespace molk {
struct FoundFile;      // List commands
class ResultListView;  // List commands
}  // namespace molk

namespace molk::window {

class FindAnimation;
class AboutBox;
class DiskChangePrompt;  // Run control
class EntryChooser;
class ToolPanel;

// What start-up takes from outside.
struct StartOptions {
    // The command-line arguments after the program name, as the process got them (native bytes).
    std::vector<std::string> arguments;
    // The settings file (engine text); empty: SettingsFilePath() beside the executable.
    std::string iniFileName;
    // The default source of new entries and of Backspace in an empty source field; empty:
    // DefaultSourceFolders (the home folder on Linux, the drive roots on Windows).
    std::function<std::string()> driveRoots;
    // The file-type registry; null: the desktop's (MakeDesktopRegistry).
    std::unique_ptr<Registry> registry;
};

// The application title, which also begins the main window's caption.
inline constexpr const char* kApplicationTitle = "MOLK";

class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    // Builds the controls, menus and actions with their design bounds. Initialize does the rest.
    explicit MainWindow(StartOptions options, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The creation handler: reads molk.ini, applies the column widths and window bounds, and
    // acts on the command line (a new job, or a job file opened, and with /RUN started).
    void Initialize();
    // Creates the windows that start-up makes after the main window (the About box and the
    // disk-change prompt).
    void CreateDialogs();
    // The destruction handler: stops a run, waits for its worker to end, reads the column widths
    // back from the result list and writes the four settings keys. Runs once, when the window
    // closes or, if it never closed, when it is destroyed.
    void ShutDown();

    // ---- The job (Parts of it are read by run control and the job file commands) ----
    EntryList entryList;
    MolkEntry* currentEntry = nullptr;  // the entry shown in the fields; null only inside ClearJob
    // The current job file: the name the open dialog holds; empty for a new job.
    std::string jobFileName;
    // The encoding the job was read in, which a save keeps; code page 932 for a new job.
    TextEncoding jobEncoding = TextEncoding::kCp932;
    // Whether the job differs from what was last opened, saved or started new: its entries and
    // its exit-on-success mark as a save would write them. False before the first job.
    bool JobChanged() const;
    // Before the job goes (new, open, close): when it changed, asks "変更を保存しますか?" and saves
    // on はい (to its file, or through the save dialog when it has none). True when the job may go.
    bool ConfirmJobMayGo();

    // ---- Settings (molk.ini) ----
    std::string sectionName = "default";
    std::string defaultDstPath;               // the automatic destination, key dst
    std::string defaultIgnoreFilter;          // every new entry's ignore list, key ignore
    std::string iniFileName;                  // full path of molk.ini
    std::array<std::int32_t, 6> colWidths{};  // the result list's column widths, key ColWidths

    FolderSelector folderSelector;
    AboutBox* aboutBox = nullptr;  // made by CreateDialogs, owned by this window

    // ---- File types (made by Initialize, before the result list) ----
    std::unique_ptr<Registry> registry;
    QtImageList fileIcons;  // the result list's small icons; the file types fill it
    std::unique_ptr<FileTypeManager> fileTypeManager;

    // ---- Entries ----
    MolkEntry& NewEntry();  // appends an entry and its numbered item "エントリ n"
    void SelectEntry(MolkEntry& entry);
    void ClearJob();
    // Opens jobFileName without a dialog: the job's entries replace the current ones. A file that
    // is missing, refused (not a regular file, larger than 16 MiB), unreadable or no job file (no
    // entry in it: garbage, empty) shows an error box naming it, leaves the job as it was and
    // returns false; the caller puts back the job's file name.
    bool OpenJobFile();
    // The error box's text for a job file that cannot be opened, or empty when it can.
    static QString JobFileRefusal(const std::string& path, const JobReadResult& read, int entries);
    // The process's exit status once the window has closed: 1 when the command line named a job
    // file that could not be opened, else 0.
    int ExitStatus() const { return exitStatus_; }

    // ---- Run lock ----
    // Run control calls this when it locks the controls for a run and when it unlocks them. While
    // locked, the new-job and open commands are disabled and the move and delete items stay off.
    void SetRunLocked(bool locked);
    bool RunLocked() const { return runLocked_; }

    // ---- Result list area ----
    // The result list sits 2 pixels inside the placeholder listPlaceholder and follows it.
    void SetResultListWidget(QWidget* list);
    static QRect ResultListRect(const QRect& placeholder);

    void SetStatusText(const QString& text);
    QString StatusText() const;

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Construction (main_window_frame.cpp, main_window_layout.cpp).
    void CreateActions();
    void CreateMenus();
    void CreateControls();
    QAction* AddCommand(const char* name, const QString& caption, void (MainWindow::*handler)());
    QAction* AddMenuItem(QMenu* menu, QAction* command, const char* name,
                         const QString& shortcutText = {});
    void LayOutControls();
    void HandleCommandLine();

    // Settings (main_window_settings.cpp).
    void ReadSettings();
    void WriteSettings();

    // Entries and the entry menu (main_window_entries.cpp).
    // Sets the entry menu's rows from the entries, the shown entry marked.
    void RefreshEntryChooser();
    void RefreshTimeExamples();
    // Makes the time field's drop-down list as wide as its widest item.
    void FitTimeList();
    void UpdateEntryCommands();
    void cmdEntryEditExecute(int position);

    // Fields (main_window_fields.cpp).
    void ConnectFields();
    void StoreField(std::string MolkEntry::*field, const QString& text);
    void edTimeChange(const QString& text);
    // A lone digit 1 to 9 in the time field becomes "N日以内": when the field is left (Tab, a click
    // elsewhere), on Enter, and when a run starts. Never while typing, so that a date or a unit
    // being typed keeps its own text.
    void CompleteTimeField();
    bool edSrcPathKeyDown(QKeyEvent* key);
    bool edSelectFilterKeyDown(QKeyEvent* key);
    void btnBrowseSrcPathClick();
    void btnBrowseDstPathClick();

    // Commands.
    void cmdFileNewExecute();
    void cmdFileOpenExecute();
    void cmdFileSaveAsExecute();
    void cmdExitOnSuccessExecute();
    void cmdCaptionFileNameExecute();
    void cmdAppCloseExecute();
    void cmdRunStartExecute();
    void cmdRunAbortExecute();
    void cmdEntryNewExecute();
    void cmdEntryMoveUpExecute();
    void cmdEntryMoveDownExecute();
    void cmdEntryDeleteExecute();
    void cmdOptionOverwriteExecute();
    void cmdOptionModifiedExecute();
    void cmdRegFileTypeExecute();
    void cmdUnregFileTypeExecute();
    void cmdAppHelpExecute();
    void cmdAppAboutExecute();
    void cmdAutoDstExecute();

    StartOptions options_;
    bool formDestroyed_ = false;
    bool runLocked_ = false;

    // Controls.
    QFrame* topRule = nullptr;
    ToolPanel* pnlToolBar = nullptr;
    QLabel* lbSrcPath = nullptr;
    QLabel* lbDstPath = nullptr;
    QLabel* lbSelectFilter = nullptr;
    QLabel* lbIgnoreFilter = nullptr;
    QLabel* lbTime = nullptr;
    QLineEdit* edSrcPath = nullptr;
    QLineEdit* edDstPath = nullptr;
    QLineEdit* edSelectFilter = nullptr;
    QLineEdit* edIgnoreFilter = nullptr;
    QComboBox* edTime = nullptr;
    QPushButton* btnBrowseSrcPath = nullptr;
    QPushButton* btnBrowseDstPath = nullptr;
    QPushButton* btnAutoDst = nullptr;
    QPushButton* btnRunStart = nullptr;
    QPushButton* btnRunAbort = nullptr;
    FindAnimation* findAnimation = nullptr;
    QPlainTextEdit* listPlaceholder = nullptr;
    QWidget* resultList_ = nullptr;
    QStatusBar* statusBar_ = nullptr;

    // Actions.
    QAction* cmdFileNew = nullptr;
    QAction* cmdFileOpen = nullptr;
    QAction* cmdFileSaveAs = nullptr;
    QAction* cmdExitOnSuccess = nullptr;
    QAction* cmdCaptionFileName = nullptr;
    QAction* cmdAppClose = nullptr;
    QAction* cmdRunStart = nullptr;
    QAction* cmdRunAbort = nullptr;
    QAction* cmdRunRestart = nullptr;
    QAction* cmdEntryNew = nullptr;
    QAction* cmdEntryMoveUp = nullptr;
    QAction* cmdEntryMoveDown = nullptr;
    QAction* cmdEntryDelete = nullptr;
    QAction* cmdOptionOverwrite = nullptr;
    QAction* cmdOptionModified = nullptr;
    QAction* cmdRegFileType = nullptr;
    QAction* cmdUnregFileType = nullptr;
    QAction* cmdAppHelp = nullptr;
    QAction* cmdAppAbout = nullptr;
    QAction* cmdAutoDst = nullptr;
    QAction* cmdListShellExecute = nullptr;
    QAction* cmdListExcludeFile = nullptr;
    QAction* cmdListExcludeExt = nullptr;
    QAction* cmdListDelete = nullptr;
    QAction* cmdListOpenFolder = nullptr;
    QAction* cmdListExcludeFolder = nullptr;
    QAction* cmdListCopyPath = nullptr;  // "パスをコピー(&C)": the selected rows' full paths

    // Menus and their items.
    QMenu* menuEntries = nullptr;
    QAction* N3 = nullptr;  // separator below the entries' rows
    EntryChooser* entryChooser = nullptr;  // the entries' rows, one per entry
    QAction* menuExitOnSuccess = nullptr;
    QAction* menuRunStart = nullptr;
    QAction* menuRunAbort = nullptr;
    QAction* menuRunRetry = nullptr;
    QAction* menuEntryNew = nullptr;
    QAction* menuEntryMoveUp = nullptr;
    QAction* menuEntryMoveDown = nullptr;
    QAction* menuEntryDelete = nullptr;
    QAction* menuOptionOverwrite = nullptr;
    QAction* menuOptionModified = nullptr;
    QMenu* popupListItem = nullptr;

    // Job-file commands (main_window_jobfile.cpp)
    // -----------------------------------------------------
  private:
    // The open or save dialog, made when first needed, proposing the current job file name in
    // the current directory (the job's folder after the caption step).
    QFileDialog* JobFileDialog(bool save);
    QFileDialog* OpenDialog1 = nullptr;  // "作業内容を開く"
    QFileDialog* SaveDialog1 = nullptr;  // "作業内容を保存する"
    // ------------------------------------------------------------------ end job-file commands

    // List commands (main_window_listcmds.cpp)
    // --------------------------------------------------------
  public:
    // Takes files out of the list and out of later runs: appendText (";"-led patterns) is appended
    // to the ignore list of every entry and to the ignore field; then every row whose name or
    // full path matches matchText (";"-led; empty: no row) goes, and the status bar shows the
    // row count. An empty appendText changes nothing at all.
    void ExcludeFromList(const std::string& appendText, const std::string& matchText);
    // A record's full path: its folder, a separator unless the folder ends with one, its name.
    static std::string RecordFullPath(const FoundFile& record);

  private:
    ResultListView* ResultList() const;  // the list SetResultListWidget placed, if it is one
    void cmdListShellExecuteExecute();
    void cmdListOpenFolderExecute();
    void cmdListCopyPathExecute();
    void cmdListExcludeFolderExecute();
    void cmdListExcludeFileExecute();
    void cmdListExcludeExtExecute();
    void cmdListDeleteExecute();
    // ---------------------------------------------------------------------- end list commands

    // Desktop commands (main_window_shell.cpp)
    // --------------------------------------------------------
  public:
    // What the window asks of the desktop. The defaults (PlatformDesktop) are the platform's;
    // tests put functions here that answer at once, so that no dialog waits for a user and
    // nothing is launched.
    struct Desktop {
        // Shows a prepared file dialog modally: the chosen file as a full path, or none.
        std::function<std::optional<QString>(QFileDialog& dialog)> execFileDialog;
        // A question with the answers yes and no, owned by owner: true for yes.
        std::function<bool(QWidget* owner, const QString& title, const QString& text)> question;
        // The question whether to save a changed job: save, discard or cancel.
        std::function<SaveAnswer(QWidget* owner, const QString& title, const QString& text)>
            askSave;
        // A message with one OK button, owned by owner.
        std::function<void(QWidget* owner, const QString& title, const QString& text)> message;
        // Hands a file, a folder or the help document to the desktop; its result is ignored.
        std::function<bool(const QUrl& url)> openUrl;
        // The running application's full path (engine text).
        std::function<std::string()> applicationPath;
    };
    static Desktop PlatformDesktop();
    Desktop desktop = PlatformDesktop();
    // Where "目次" looks for the help document, in order (full paths).
    QStringList HelpDocumentPlaces() const;
    // ------------------------------------------------------------------- end desktop commands

    // Run control (main_window_run.cpp)
    // --------------------------------------------------------------- A run goes from none
    // (runWorker null) to running (the worker walks), finishing (it has set finished), complete
    // (every record taken, or the run aborted: harvested set, controls unlocked, the rows kept) and
    // back to none when ReleaseRun frees it. Window's thread only.
  public:
    // The current or last run's worker, owned; null when there is none. Its records stay with it
    // until ReleaseRun, since the result list's rows refer to them.
    std::unique_ptr<RunWorker> runWorker;
    bool abortRequested = false;         // the abort command was given during the current run
    ResultListView* listView = nullptr;  // the result list over listPlaceholder, made by Initialize
    DiskChangePrompt* diskChangePrompt = nullptr;  // the disk-change prompt, made by CreateDialogs
    // Shows a run's error message. Empty: a modal error box with one OK button. Tests put a
    // function here so that no box can wait for an answer that never comes.
    std::function<void(const QString& text)> errorBox;

    // Empties the result list and frees a complete run; a run in progress stays as it is.
    void ReleaseRun();
    // One turn of the idle timer while a run is not complete (10 ms apart, 1000 ms while the
    // window is hidden or minimised): shows the disk-change prompt when the worker asks for it,
    // then moves the next batch of results into the list and notices the end of the run.
    void AppIdle();
    bool IdleTimerActive() const;
    int IdleInterval() const;

  private:
    void cmdLockUI();
    void cmdUnlockUI();
    void cmdRunRestartExecute();
    void HarvestResults();
    void ShowErrorBox(const QString& text);
    void SetFieldsColour(bool locked);
    // Keeps the idle timer's pace with the window: 1000 ms while it is hidden; when it is shown,
    // 10 ms, or no pause at all while records wait (backlog) that the last turn left.
    void IdleTimerFollowWindow(bool backlog = false);
    // The answer of the disk-change prompt, handed to the worker that asked (Abort also aborts).
    void DiskChangePromptFinished(int answer);
    // Takes the prompt off the screen without an answer (the run has ended or the window goes).
    void CloseDiskChangePrompt();

    int exitStatus_ = 0;
    // The width at the first start: all six columns at their widths, beside the list's frame and
    // scroll bar; never narrower than the design.
    int FirstStartWidth() const;
    // The job text as last opened, saved or made new (see JobChanged), and whether there is one.
    std::string savedJob_;
    bool jobSnapshotTaken_ = false;
    void MarkJobSaved();
    // Set when the window closes without asking (the job's exit on success, or after asking).
    bool closeWithoutQuestion_ = false;
    // The user chose to keep the window after a successful run of a job changed here (the save
    // question's キャンセル): the run is then shown to its end as one without the mark.
    bool keptOpenAfterRun_ = false;
    // Started as `molk /RUN FILE`: the process ends with the status of the window's last run
    // (0, 1 errors or failed copies, 3 stopped), as molk-cli's, for the script that started it.
    bool startedToRun_ = false;
    QTimer* idleTimer_ = nullptr;
    // The worker whose disk-change request the open prompt answers; null while none is open.
    RunWorker* promptWorker_ = nullptr;
    std::unique_ptr<ResultHarvester> harvester_;
    // -------------------------------------------------------------------------- end run control
};

// Bounds of the main window that a user can reach: as given when a piece of their top strip (the
// title bar) lies on one of the areas (the screens' available areas, the primary one first);
// otherwise the same size, cut to the first area, in its middle.
QRect FitOntoScreens(const QRect& bounds, const QList<QRect>& areas);

// The two date examples at the end of the time list for a day: that date as "Y/MM/DD", and the
// range from three months earlier (the same day number) to that date.
std::array<std::string, 2> TimeExamples(const platform::SystemTime& today);

// Start-up as the application does it: the main window, its creation handler, then the dialogs.
std::unique_ptr<MainWindow> CreateMainWindow(StartOptions options);

}  // namespace molk::window
