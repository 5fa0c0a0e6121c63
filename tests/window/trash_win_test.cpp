// The recycle bin of "このファイルをごみ箱に捨てる(&D)": the shell's delete with undo. Under Wine the
// bin is the freedesktop trash below XDG_DATA_HOME, which the Windows tests point into the build.
#include <windows.h>

#include <gtest/gtest.h>

#include <QString>

#include "platform/win_tree.h"
#include "window/trash.h"

namespace molk::testing {
namespace {

QString Q(const std::wstring& path) {
    return QString::fromStdWString(path);
}

bool Exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

TEST(TrashWin, FilesAndFoldersGoToTheBinAndOnlyWhatExists) {
    WinTree tree;
    ASSERT_TRUE(tree.ok());
    // A name code page 932 cannot hold, a folder with a file in it, and a file beside them that
    // must stay.
    ASSERT_TRUE(tree.WriteFile(L"caf\u00e9 \u2603.txt", "snow"));
    ASSERT_TRUE(tree.MakeDir(L"folder"));
    ASSERT_TRUE(tree.WriteFile(L"folder\\inner.txt", "inner"));
    ASSERT_TRUE(tree.WriteFile(L"stays.txt", "stays"));

    EXPECT_TRUE(window::MoveToTrash(Q(tree.Path(L"caf\u00e9 \u2603.txt"))));
    EXPECT_FALSE(Exists(tree.Path(L"caf\u00e9 \u2603.txt")));
    // Qt's "/" form of the path is what the window passes.
    EXPECT_TRUE(window::MoveToTrash(Q(tree.Path(L"folder")).replace(u'\\', u'/')));
    EXPECT_FALSE(Exists(tree.Path(L"folder")));
    EXPECT_TRUE(Exists(tree.Path(L"stays.txt")));

    EXPECT_FALSE(window::MoveToTrash(Q(tree.Path(L"no such file.txt"))));
    EXPECT_TRUE(Exists(tree.Path(L"stays.txt")));
}

}  // namespace
}  // namespace molk::testing
