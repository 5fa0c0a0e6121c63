/*
 * Checks that the machine's MIME database and icon theme reach the list's file type records
 * through a registry-like interface. MimeRegistry answers lookups by root and key, FileTypeManager
 * draws on it for a type's name and icon, and the icons land in a QtImageList into which the
 * records hold an index. The fixture loads the standard types before each test, so the stock icons
 * take the lowest indices. The two plain tests pass no image list: one checks the language of a
 * type name, the other the registry's answers by themselves.
 */
#include "list/mime_registry.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QMimeDatabase>

#include "list/filetype.h"
#include "list/imagelist.h"
#include "platform/text.h"

namespace molk {
namespace {

// The freedesktop database and icon theme of the machine the tests run on.
class MimeRegistryTest : public testing::Test {
  protected:
    void SetUp() override { types.LoadStandardTypes(&images); }
    MimeRegistry registry;
    QtImageList images;
    // Takes registry in its initializer, so registry has to stay declared above it.
    FileTypeManager types{registry};
};

TEST_F(MimeRegistryTest, NamesKnownAndUnknownExtensions) {
    const std::string unknownName = platform::Utf8ToAnsi("QQZXQ ファイル");
    const FileType* txt = types.GetFileType("memo.txt");
    const FileType* pdf = types.GetFileType("paper.PDF");
    const FileType* unknown = types.GetFileType("data.qqzxq");
    EXPECT_FALSE(txt->name.empty());
    EXPECT_FALSE(pdf->name.empty());
    // Known types are named by the database, not by the fallback.
    EXPECT_NE(txt->name, platform::Utf8ToAnsi("TXT ファイル"));
    EXPECT_NE(pdf->name, platform::Utf8ToAnsi("PDF ファイル"));
    EXPECT_EQ(platform::AnsiToUtf8(unknown->name), platform::AnsiToUtf8(unknownName));
    EXPECT_EQ(unknown->icon, 0);
    // Indices 0 to 2 belong to the stock icons, so an icon of the type's own starts at 3.
    EXPECT_GE(txt->icon, 3) << "no theme icon for text/plain";
    EXPECT_FALSE(images.At(txt->icon).isNull());
}

TEST_F(MimeRegistryTest, FolderRecordsGetTheFolderIcon) {
    // The fixed indices below hold only if all three stock icons were loaded: 0 for a plain file,
    // 1 for a program, 2 for a folder.
    ASSERT_EQ(images.Count(), 3) << "stock icons missing from the icon theme";
    const FileType* folder = types.GetFileType(".*");
    EXPECT_EQ(folder->name, "");
    EXPECT_EQ(folder->icon, 2);
    const QIcon icon = images.At(folder->icon);
    EXPECT_TRUE(icon.name() == QStringLiteral("folder") ||
                icon.name() == QStringLiteral("inode-directory"))
        << icon.name().toStdString();
    EXPECT_EQ(images.Pixmap(folder->icon).size(), QSize(16, 16));
    EXPECT_EQ(types.GetFileType("setup.exe")->icon, 1);
    EXPECT_EQ(types.GetFileType("README")->icon, 0);
    EXPECT_NE(images.At(0).name(), icon.name());
}

TEST(MimeRegistry, NamesTypesInTheUsersLanguage) {
    const QLocale before;
    // The default locale is process-wide, so it is set before the registry is built and put back
    // once the name is copied; otherwise later tests would run in Japanese.
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    MimeRegistry registry;
    FileTypeManager types(registry);
    types.LoadStandardTypes(nullptr);
    const std::string name = types.GetFileType("file.pdf")->name;
    QLocale::setDefault(before);
    EXPECT_EQ(platform::AnsiToUtf8(name), "PDF ドキュメント");
}

TEST(MimeRegistry, AnswersOnlyTheKeysItHas) {
    MimeRegistry registry;
    // An extension leads to the name of its MIME type, and that name is a key in turn, with its
    // icon name under DefaultIcon.
    EXPECT_EQ(registry.DefaultValue(RegistryRoot::ClassesRoot, ".txt"), "text/plain");
    EXPECT_TRUE(registry.HasSubkey(RegistryRoot::ClassesRoot, "", "text/plain"));
    EXPECT_FALSE(registry.HasSubkey(RegistryRoot::ClassesRoot, "", "no/such-type"));
    EXPECT_FALSE(registry.HasSubkey(RegistryRoot::ClassesRoot, "text/plain", "IsShortcut"));
    EXPECT_EQ(registry.DefaultValue(RegistryRoot::ClassesRoot, ".qqzxq"), std::nullopt);
    EXPECT_EQ(registry.DefaultValue(RegistryRoot::ClassesRoot, "exefile"), std::nullopt);
    EXPECT_EQ(registry.DefaultValue(RegistryRoot::ClassesRoot, "text/plain\\CLSID"), std::nullopt);
    EXPECT_EQ(registry.DefaultValue(RegistryRoot::LocalMachine, ".txt"), std::nullopt);
    EXPECT_EQ(registry.DefaultValue(RegistryRoot::ClassesRoot, "application/pdf\\DefaultIcon"),
              QMimeDatabase()
                  .mimeTypeForName(QStringLiteral("application/pdf"))
                  .iconName()
                  .toStdString());
    EXPECT_EQ(registry.SmallIcon("no-such-icon-anywhere", 0), nullptr);
}

}  // namespace
}  // namespace molk
