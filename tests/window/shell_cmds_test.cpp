// The commands that reach outside the job: the job file type in the desktop, the help document
// beside the application, and the automatic destination.
#include <QDirIterator>
#include <map>

#include "platform/fs_test_tree.h"
#include "platform/shellreg.h"
#include "window_fixture.h"

namespace molk::window::test {
namespace {

class ShellCommandsTest : public WindowTest {
  protected:
    // Every file below the data folder with its content.
    std::map<QString, QByteArray> DataFiles() const {
        std::map<QString, QByteArray> files;
        QDirIterator it(DataHome(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile f(path);
            if (f.open(QIODevice::ReadOnly))
                files[QDir(DataHome()).relativeFilePath(path)] = f.readAll();
        }
        return files;
    }
    QByteArray DataFile(const std::string& relative) const {
        QFile f(QDir(DataHome()).filePath(QString::fromStdString(relative)));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
};

// ---- The job file type ----

TEST_F(ShellCommandsTest, RegisteringWritesTheTypesFilesAndTwiceWritesTheSame) {
    applicationPath = "/opt/molk/bin/molk";
    Start();
    Action("cmdRegFileType")->trigger();
    const std::vector<platform::DataFile> expected = platform::JobFileTypeFiles(applicationPath);
    ASSERT_FALSE(expected.empty());
    for (const platform::DataFile& file : expected)
        EXPECT_EQ(DataFile(file.path), QByteArray::fromStdString(file.content)) << file.path;
    const std::map<QString, QByteArray> first = DataFiles();

    Action("cmdRegFileType")->trigger();
    EXPECT_EQ(DataFiles(), first);
    EXPECT_EQ(form->StatusText(), Q("ファイルの種類を登録しました。"));
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(questions.isEmpty());
}

TEST_F(ShellCommandsTest, TheCommandsOfAPathWithBlanksStartWithTheQuotedPath) {
    applicationPath = "/opt/My Apps/molk";
    Start();
    Action("cmdRegFileType")->trigger();
    const QByteArray desktopFile = DataFile("applications/molk-job.desktop");
    EXPECT_TRUE(desktopFile.contains("\nExec=\"/opt/My Apps/molk\" /run %f\n"))
        << desktopFile.data();
    EXPECT_TRUE(desktopFile.contains("\nExec=\"/opt/My Apps/molk\" %f\n")) << desktopFile.data();
    // The Windows form of the same path, for a Windows build.
    const std::vector<platform::RegistryValue> values =
        platform::JobFileTypeRegistryValues("C:\\Program Files\\MOLK\\molk.exe");
    ASSERT_EQ(values.size(), 8u);
    EXPECT_EQ(values[5].value, "\"C:\\Program Files\\MOLK\\molk.exe\" /run \"%1\"");
    EXPECT_EQ(values[7].value, "\"C:\\Program Files\\MOLK\\molk.exe\" \"%1\"");
}

TEST_F(ShellCommandsTest, UnregisteringRemovesExactlyTheTypesFiles) {
    applicationPath = "/opt/molk/bin/molk";
    Start();
    // Something else of the user's below the same folders stays.
    QDir().mkpath(QDir(DataHome()).filePath(QStringLiteral("applications")));
    WriteFile(QDir(DataHome()).filePath(QStringLiteral("applications/other.desktop")), "mine");
    Action("cmdRegFileType")->trigger();
    Action("cmdUnregFileType")->trigger();
    for (const platform::DataFile& file : platform::JobFileTypeFiles(applicationPath))
        EXPECT_EQ(DataFile(file.path), "<missing>") << file.path;
    EXPECT_EQ(DataFile("applications/other.desktop"), "mine");
    EXPECT_EQ(form->StatusText(), Q("ファイルの種類の登録を解除しました。"));
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(ShellCommandsTest, UnregisteringWhenNothingIsRegisteredDoesNothing) {
    Start();
    Action("cmdUnregFileType")->trigger();
    Action("cmdUnregFileType")->trigger();
    EXPECT_FALSE(QFileInfo::exists(DataHome()));
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_EQ(fileDialogs, 0);
}

// A data folder that cannot be made: no box, and the status bar says it was not done.
TEST_F(ShellCommandsTest, ADataFolderThatCannotBeMadeIsSaidInTheStatusBar) {
    WriteFile(QDir(TempPath("")).filePath(QStringLiteral("plain")), "a file");
    qputenv("XDG_DATA_HOME", QFile::encodeName(TempPath("plain/data")));
    Start();
    Action("cmdRegFileType")->trigger();
    EXPECT_EQ(form->StatusText(), Q("ファイルの種類を登録できませんでした。"));
    Action("cmdUnregFileType")->trigger();
    EXPECT_TRUE(messages.isEmpty());
}

// ---- Help ----

struct HelpCase {
    const char* what;
    bool beside;          // <app>/bin/molk.html
    bool shared;          // <app>/share/doc/molk/molk.html
    bool opens;           // the desktop's answer
    const char* opened;   // below the temporary folder; nullptr: nothing handed over
    const char* message;  // the start of the message; nullptr: none
};

const HelpCase kHelpCases[] = {
    {"beside the application", true, false, true, "app/bin/molk.html", nullptr},
    {"where the install puts it", false, true, true, "app/share/doc/molk/molk.html", nullptr},
    {"beside the application first", true, true, true, "app/bin/molk.html", nullptr},
    {"nowhere", false, false, true, nullptr, "ヘルプ文書 molk.html が見つかりません。"},
    {"the desktop cannot open it", false, true, false, "app/share/doc/molk/molk.html",
     "ヘルプ文書 "},
};

TEST_F(ShellCommandsTest, HelpOpensTheDocumentWhereItIsOrSaysWhyNot) {
    for (const HelpCase& c : kHelpCases) {
        SCOPED_TRACE(c.what);
        QDir(TempPath("app")).removeRecursively();
        QDir().mkpath(TempPath("app/bin"));
        QDir().mkpath(TempPath("app/share/doc/molk"));
        if (c.beside) WriteFile(TempPath("app/bin/molk.html"), "<html></html>");
        if (c.shared) WriteFile(TempPath("app/share/doc/molk/molk.html"), "<html></html>");
        applicationPath = FromQtPath(TempPath("app/bin/molk"));
        openUrlResult = c.opens;
        openedUrls.clear();
        messages.clear();
        Start();
        Action("cmdAppHelp")->trigger();
        if (c.opened != nullptr) {
            ASSERT_EQ(openedUrls.size(), 1u);
            EXPECT_EQ(openedUrls[0], QUrl::fromLocalFile(TempPath(c.opened)));
        } else {
            EXPECT_TRUE(openedUrls.empty());
        }
        if (c.message == nullptr) {
            EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
            continue;
        }
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages[0].startsWith(Q(c.message))) << messages[0].toStdString();
        // The message names the file: the one that would not open, or every place looked at.
        if (c.opened != nullptr) {
            EXPECT_TRUE(messages[0].contains(TempPath(c.opened))) << messages[0].toStdString();
        } else {
            EXPECT_TRUE(messages[0].contains(TempPath("app/bin/molk.html")));
            EXPECT_TRUE(messages[0].contains(TempPath("app/share/doc/molk/molk.html")));
        }
        form.reset();
    }
}

// ---- The automatic destination ----

struct AutoDstCase {
    const char* src;
    const char* dst;
    const char* srcAfter;
    const char* dstAfter;
};

const AutoDstCase kAutoDst[] = {
    // One source becomes a list, so its full path is kept below the destination.
    {"/data", "", "/data;", "/backup/auto"},
    // A list stays as it is.
    {"/data;/srv;", "", "/data;/srv;", "/backup/auto"},
    {";", "", ";", "/backup/auto"},
    // An empty source becomes the empty list.
    {"", "", ";", "/backup/auto"},
    // A list that does not end in ";" gets one.
    {"/a;/b", "", "/a;/b;", "/backup/auto"},
    // A destination the user typed is never replaced, and then nothing changes.
    {"/data", "/mine", "/data", "/mine"},
    {"", " ", "", " "},
};

TEST_F(ShellCommandsTest, TheAutomaticDestinationFillsAnEmptyOneAndMakesTheSourceAList) {
    WriteIni("[default]\ndst=/backup/auto\n");
    for (const AutoDstCase& c : kAutoDst) {
        Start();
        Find<QLineEdit>("edSrcPath")->setText(Q(c.src));
        Find<QLineEdit>("edDstPath")->setText(Q(c.dst));
        QTest::mouseClick(Find<QPushButton>("btnAutoDst"), Qt::LeftButton);
        EXPECT_EQ(Find<QLineEdit>("edSrcPath")->text(), Q(c.srcAfter)) << c.src << "|" << c.dst;
        EXPECT_EQ(Find<QLineEdit>("edDstPath")->text(), Q(c.dstAfter)) << c.src << "|" << c.dst;
        EXPECT_EQ(form->currentEntry->src, A(c.srcAfter)) << c.src << "|" << c.dst;
        EXPECT_EQ(form->currentEntry->dst, A(c.dstAfter)) << c.src << "|" << c.dst;
        form.reset();
    }
}

TEST_F(ShellCommandsTest, TheAutomaticDestinationIsRefusedDuringARun) {
    WriteIni("[default]\ndst=/backup/auto\n");
    Start();
    Find<QLineEdit>("edSrcPath")->setText(Q("/data"));
    Find<QLineEdit>("edDstPath")->setText(QString());
    form->SetRunLocked(true);
    Action("cmdAutoDst")->trigger();
    form->SetRunLocked(false);
    EXPECT_EQ(form->currentEntry->src, "/data");
    EXPECT_EQ(form->currentEntry->dst, "");
}

// After the button, a run copies each file below the destination by its source's full path
// without the leading separator, as a list of sources is copied.
TEST_F(ShellCommandsTest, AfterTheAutomaticDestinationTheCopyKeepsTheSourcesPath) {
    molk::testing::TempTree tree("molk-autodst");
    ASSERT_TRUE(tree.ok());
    tree.WriteFile("src/a.txt", "a");
    tree.WriteFile("src/sub/b.txt", "b");
    WriteIni("[default]\ndst=" + tree.Path("dst") + "\n");
    Start();
    Find<QLineEdit>("edSrcPath")->setText(ToQString(tree.Path("src")));
    Find<QLineEdit>("edDstPath")->setText(QString());
    Action("cmdAutoDst")->trigger();
    ASSERT_EQ(form->currentEntry->src, tree.Path("src") + ";");

    form->errorBox = [this](const QString& text) { messages << text; };
    ShowActive();  // a hidden window takes no results
    Action("cmdRunStart")->trigger();
    ASSERT_TRUE(form->RunLocked());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !form->RunLocked(); }, 20000));
    EXPECT_TRUE(messages.isEmpty());
    const std::string mirror = "dst" + tree.Path("src");  // the source's path begins with "/"
    EXPECT_EQ(tree.Read(mirror + "/a.txt"), "a");
    EXPECT_EQ(tree.Read(mirror + "/sub/b.txt"), "b");
}

}  // namespace
}  // namespace molk::window::test
