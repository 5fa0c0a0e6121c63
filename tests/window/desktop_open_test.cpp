// Handing a file to the desktop: a helper that fails at once is reported, one that succeeds is
// not. A stand-in xdg-open on the PATH plays the desktop.
#include "window/desktop_open.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

namespace molk::window::test {
namespace {

#ifndef _WIN32

class DesktopOpenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        savedPath_ = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(dir_.path()) + ':' + savedPath_);
    }
    void TearDown() override { qputenv("PATH", savedPath_); }

    // An xdg-open that notes its argument and ends with the given status and words.
    void FakeHelper(int status, const char* words) const {
        QFile script(dir_.filePath(QStringLiteral("xdg-open")));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(
            QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\necho '%2' >&2\nexit %3\n")
                .arg(Noted(), QString::fromUtf8(words))
                .arg(status)
                .toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString Noted() const { return dir_.filePath(QStringLiteral("noted")); }
    QByteArray NotedArgument() const {
        QFile f(Noted());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir_;
    QByteArray savedPath_;
};

TEST_F(DesktopOpenTest, AHelperThatFailsIsToldWithItsWordsAndOneThatOpensIsNot) {
    const QString file = QDir(dir_.path()).filePath(QStringLiteral("図面 1.dwg"));
    const struct {
        int status;
        const char* words;
        bool told;
    } cases[] = {{4, "no application for this file", true}, {0, "", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        QFile::remove(Noted());
        FakeHelper(c.status, c.words);
        std::optional<QString> reason;
        ASSERT_TRUE(
            OpenOnDesktop(QUrl::fromLocalFile(file), [&reason](const QString& r) { reason = r; }));
        // The helper has been run with the path itself once it has noted it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !NotedArgument().isEmpty(); }, 10000));
        EXPECT_EQ(QString::fromUtf8(NotedArgument()), file);
        if (c.told) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return reason.has_value(); }, 10000));
            EXPECT_EQ(*reason, QString::fromUtf8(c.words));
        } else {
            QTest::qWait(300);  // its end has been seen
            EXPECT_FALSE(reason.has_value());
        }
    }
}

#endif

}  // namespace
}  // namespace molk::window::test
