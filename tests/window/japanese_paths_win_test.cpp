// Windows only: Japanese folder and file names through the window, where every path passes
// between Qt's strings and the engine's code page 932 text: the job file dialogs, the folder
// picker, the help document, the recycle bin, the application's own path, and molk.exe started
// from a Japanese folder with a job in another one.
#include <windows.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <optional>
#include <string>

#include "platform/user_classes_lock.h"
#include "platform/win_tree.h"
#include "window/folderselector.h"
#include "window/qtext.h"
#include "window/trash.h"
#include "window/window_fixture.h"

namespace molk::window::test {
namespace {

using molk::testing::AnsiOfWide;
using molk::testing::WinTree;

bool Exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Qt's own spelling of a Windows path: "/" separators, as its dialogs answer.
QString QtForm(const std::wstring& path) {
    return QString::fromStdWString(path).replace(u'\\', u'/');
}

// Job files are code page 932: "すべての日時".
std::string Job(const std::string& src, const std::string& dst) {
    return "[default]\r\nExitOnSuccess=1\r\n[1]\r\nsrc=" + src + "\r\ndst=" + dst +
           "\r\nselect=*.*\r\nignore=\r\ntime=" + A("すべての日時") + "\r\n";
}

struct PathCase {
    const char* what;
    const wchar_t* path;
};

class QtPaths : public ::testing::TestWithParam<PathCase> {};

// The engine text of a path is the code page 932 form of its wide name, and Qt sees the wide name
// itself, in either separator; names outside code page 932 survive the round trip.
TEST_P(QtPaths, OneConversionBothWays) {
    const std::wstring wide = GetParam().path;
    const std::string ansi = AnsiOfWide(wide);
    EXPECT_EQ(ToQtPath(ansi), QString::fromStdWString(wide)) << GetParam().what;
    EXPECT_EQ(FromQtPath(QString::fromStdWString(wide)), ansi) << GetParam().what;
    EXPECT_EQ(FromQtPath(QtForm(wide)), ansi) << GetParam().what << ": separators become \\";
    EXPECT_EQ(FromQtPath(ToQtPath(ansi)), ansi) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Names, QtPaths,
    ::testing::Values(
        PathCase{"save folder", L"C:\\w\\\u4fdd\u5b58\\job.molk"},                  // 保存
        PathCase{"backup folder", L"C:\\w\\\u30d0\u30c3\u30af\u30a2\u30c3\u30d7"},  // バックアップ
        PathCase{"software folder", L"C:\\\u30bd\u30d5\u30c8\\MOLK\\molk.exe"},  // ソフト
        PathCase{"hyou, second byte 0x5C", L"C:\\\u8868\\\u8868.txt"},           // 表
        PathCase{"outside code page 932", L"C:\\caf\u00e9\\\xD842\xDFB7.txt"},
        PathCase{"share", L"\\\\nas\\share\\\u5199\u771f"}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return std::to_string(info.index); });

// The window's own path comes through the same conversion: the path the system gives.
TEST(ApplicationPathWin, IsTheModulesPath) {
    wchar_t module[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, module, MAX_PATH);
    ASSERT_TRUE(n > 0 && n < MAX_PATH);
    EXPECT_EQ(MainWindow::PlatformDesktop().applicationPath(), AnsiOfWide(std::wstring(module, n)));
}

class JapaneseFoldersWin : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_TRUE(tree.ok());
    }
    // Engine text of a path in the tree.
    std::string Ansi(const std::wstring& relative) const { return AnsiOfWide(tree.Path(relative)); }
    WinTree tree;
};

// 名前を付けて保存 into a folder named 保存 writes the job there; 開く of a job in 開く through
// the dialog reads it; the dialog then offers the job's own name, 写真.molk.
TEST_F(JapaneseFoldersWin, SaveAndOpenThroughTheDialogs) {
    ASSERT_TRUE(tree.MakeDir(L"\u4fdd\u5b58"));  // 保存
    ASSERT_TRUE(tree.MakeDir(L"\u958b\u304f"));  // 開く
    ASSERT_TRUE(tree.MakeDir(L"\u5199\u771f"));  // 写真
    ASSERT_TRUE(tree.WriteFile(L"\u958b\u304f\\plain.molk",
                               Job(Ansi(L"\u5199\u771f"), Ansi(L"\u4fdd\u5b58"))));
    Start();

    fileDialogAnswer = [&](QFileDialog&) { return QtForm(tree.Path(L"\u958b\u304f\\plain.molk")); };
    Action("cmdFileOpen")->trigger();
    EXPECT_EQ(ToAnsi(Find<QLineEdit>("edSrcPath")->text()), Ansi(L"\u5199\u771f"))
        << "the job in 開く was not read";

    fileDialogAnswer = [&](QFileDialog&) {
        return QtForm(tree.Path(L"\u4fdd\u5b58\\\u5199\u771f.molk"));  // 保存\写真.molk
    };
    Action("cmdFileSaveAs")->trigger();
    ASSERT_TRUE(Exists(tree.Path(L"\u4fdd\u5b58\\\u5199\u771f.molk"))) << "nothing written in 保存";
    EXPECT_NE(
        tree.ReadFile(L"\u4fdd\u5b58\\\u5199\u771f.molk").find("src=" + Ansi(L"\u5199\u771f")),
        std::string::npos);

    QStringList offered;
    fileDialogAnswer = [&](QFileDialog& dialog) -> std::optional<QString> {
        offered = dialog.selectedFiles();
        return std::nullopt;
    };
    Action("cmdFileSaveAs")->trigger();
    ASSERT_EQ(offered.size(), 1);
    EXPECT_TRUE(offered.front().endsWith(QString::fromStdWString(L"/\u5199\u771f.molk")) ||
                offered.front().endsWith(QString::fromStdWString(L"\\\u5199\u771f.molk")))
        << offered.front().toStdString();
}

// 参照... picks a folder named バックアップ: the field shows its Windows path, "\" and all.
TEST_F(JapaneseFoldersWin, TheFolderPickerGivesAWindowsPath) {
    const std::wstring backup = L"\u30d0\u30c3\u30af\u30a2\u30c3\u30d7";  // バックアップ
    ASSERT_TRUE(tree.MakeDir(backup));
    ASSERT_TRUE(tree.MakeDir(L"\u5143"));  // 元
    QString startedAt;
    const FolderSelector picker([&](QWidget*, const QString& start, const QString&) {
        startedAt = start;
        return std::optional<QString>(QtForm(tree.Path(backup)));
    });
    QLineEdit edit;
    edit.setText(ToQString(Ansi(L"\u5143")));
    picker.BrowseForEdit(&edit, QStringLiteral("p"));
    EXPECT_EQ(ToAnsi(edit.text()), Ansi(backup));
    EXPECT_EQ(QDir::toNativeSeparators(startedAt), QString::fromStdWString(tree.Path(L"\u5143")))
        << "the picker did not start in the Japanese folder of the field";
}

// ヘルプ → 目次 finds molk.html beside a molk.exe in a Japanese folder.
TEST_F(JapaneseFoldersWin, TheHelpDocumentBesideTheApplication) {
    ASSERT_TRUE(tree.MakeDir(L"\u30bd\u30d5\u30c8"));  // ソフト
    ASSERT_TRUE(tree.WriteFile(L"\u30bd\u30d5\u30c8\\molk.html", "<html></html>"));
    applicationPath = Ansi(L"\u30bd\u30d5\u30c8\\molk.exe");
    Start();
    Action("cmdAppHelp")->trigger();
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();
    ASSERT_EQ(openedUrls.size(), 1u);
    EXPECT_EQ(QDir::toNativeSeparators(openedUrls.front().toLocalFile()),
              QString::fromStdWString(tree.Path(L"\u30bd\u30d5\u30c8\\molk.html")));
}

// ごみ箱に捨てる of a Japanese file: the window hands the engine's path through ToQtPath.
TEST_F(JapaneseFoldersWin, AJapaneseFileGoesToTheBin) {
    ASSERT_TRUE(tree.MakeDir(L"\u5199\u771f\u96c6"));                             // 写真集
    ASSERT_TRUE(tree.WriteFile(L"\u5199\u771f\u96c6\\\u65c5\u884c.jpg", "jpg"));  // 旅行.jpg
    ASSERT_TRUE(tree.WriteFile(L"\u5199\u771f\u96c6\\stays.jpg", "jpg"));
    EXPECT_TRUE(MoveToTrash(ToQtPath(Ansi(L"\u5199\u771f\u96c6\\\u65c5\u884c.jpg"))));
    EXPECT_FALSE(Exists(tree.Path(L"\u5199\u771f\u96c6\\\u65c5\u884c.jpg")));
    EXPECT_TRUE(Exists(tree.Path(L"\u5199\u771f\u96c6\\stays.jpg")));
}

// The registration names molk.exe in a Japanese folder exactly.
TEST_F(JapaneseFoldersWin, TheRegistrationNamesAJapaneseFolder) {
    const std::wstring exe = L"C:\\\u30bd\u30d5\u30c8\\MOLK\\molk.exe";
    applicationPath = AnsiOfWide(exe);
    Start();
    std::optional<std::wstring> open;
    {
        const molk::testing::UserClassesLock lock;
        Action("cmdRegFileType")->trigger();
        wchar_t buf[2048];
        DWORD size = sizeof buf;
        if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Classes\\molk.cmd\\shell\\open\\command",
                         nullptr, RRF_RT_REG_SZ, nullptr, buf, &size) == ERROR_SUCCESS)
            open = std::wstring(buf);
        Action("cmdUnregFileType")->trigger();
    }
    EXPECT_EQ(open, L"\"" + exe + L"\" /run \"%1\"");
}

}  // namespace
}  // namespace molk::window::test
