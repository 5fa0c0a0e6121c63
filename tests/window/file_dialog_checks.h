#pragma once
// What an open file dialog of the window must show: every column of its detail view whole, with
// the texts of the folder it shows, in a dialog at least kFileDialogSize and inside its screen.
#include <QAbstractItemModel>
#include <QFileDialog>
#include <QHeaderView>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include "window/file_dialog_fit.h"

namespace molk::window::test {

// A first opening, as on a machine where no Qt file dialog was used before: Qt's dialogs keep the
// side bar's and the columns' widths (and their folders) for their next openings. The run gives
// Qt's settings a folder of its own (main.cpp), but on Windows Qt keeps them in the registry
// whatever the run says, where every earlier test and run left its own. This clears them before
// the test's dialogs are made and puts nothing back: tests run side by side, and putting back
// what one found would hand it to another. (A dialog of a test running beside it may still leave
// widths before the test's dialog reads them; they were fitted with the same fonts, and fit.)
inline void ForgetEarlierFileDialogs() {
    QSettings qt(QSettings::UserScope, QStringLiteral("QtProject"));
    qt.remove(QStringLiteral("FileDialog"));
}

// Waits until the dialog's detail view lists rows entries with their types (the dialog's model
// reads the folder on a thread of its own), then checks the columns and the dialog's size.
inline void ExpectAllColumnsShown(QFileDialog& dialog, int rows) {
    auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(view, nullptr) << "not Qt's own dialog";
    const QAbstractItemModel* model = view->model();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            if (model->rowCount(view->rootIndex()) < rows) return false;
            for (int row = 0; row < rows; ++row)
                if (model->index(row, 2, view->rootIndex()).data().toString().isEmpty())
                    return false;
            return true;
        },
        5000))
        << model->rowCount(view->rootIndex()) << " rows of " << rows;
    QHeaderView* header = view->header();
    const QAbstractItemView* items = view;  // QTreeView hides its sizeHintForColumn
    for (int column = 1; column < header->count(); ++column) {
        const std::string name = model->headerData(column, Qt::Horizontal).toString().toStdString();
        EXPECT_GE(header->sectionSize(column), items->sizeHintForColumn(column)) << name;
        EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column)) << name;
    }
    // All the columns in the view, nothing to scroll to.
    EXPECT_LE(header->length(), view->viewport()->width());
    EXPECT_GE(dialog.width(), kFileDialogSize.width());
    EXPECT_GE(dialog.height(), kFileDialogSize.height());
    const QRect area = dialog.screen()->availableGeometry();
    EXPECT_TRUE(area.contains(dialog.frameGeometry()))
        << dialog.frameGeometry().width() << "x" << dialog.frameGeometry().height() << " on "
        << area.width() << "x" << area.height();
}

}  // namespace molk::window::test
