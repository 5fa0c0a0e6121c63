// The input fields: every change goes into the current entry at once, a few keys fill an empty
// field, a lone digit left in the time field becomes a day count, the browse buttons pick folders,
// and a click on a caption focuses its field.
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "window/main_window.h"
#include "window/qtext.h"

namespace molk::window {

namespace {

const QString kSrcPrompt = QStringLiteral("検索する場所のフォルダを選択して下さい。");
const QString kDstPrompt = QStringLiteral("コピー先のフォルダを選択して下さい。");

// Backspace or Delete, the two keys that fill an empty field. Ctrl+Backspace is a different
// character and is left to the field. A key held down to clear the field fills nothing: its
// repeats would fill and empty the field in turn, leaving it to chance which one it ends with.
bool IsEraseKey(const QKeyEvent* key) {
    if (key->isAutoRepeat()) return false;
    if (key->key() == Qt::Key_Delete) return true;
    return key->key() == Qt::Key_Backspace && !(key->modifiers() & Qt::ControlModifier);
}

}  // namespace

void MainWindow::ConnectFields() {
    connect(edSrcPath, &QLineEdit::textChanged, this,
            [this](const QString& t) { StoreField(&MolkEntry::src, t); });
    connect(edDstPath, &QLineEdit::textChanged, this,
            [this](const QString& t) { StoreField(&MolkEntry::dst, t); });
    connect(edSelectFilter, &QLineEdit::textChanged, this,
            [this](const QString& t) { StoreField(&MolkEntry::select, t); });
    connect(edIgnoreFilter, &QLineEdit::textChanged, this,
            [this](const QString& t) { StoreField(&MolkEntry::ignore, t); });
    connect(edTime, &QComboBox::editTextChanged, this, &MainWindow::edTimeChange);

    edSrcPath->installEventFilter(this);
    // The combo box has the focus and hands its key and focus events to its line edit directly,
    // past any filter of the line edit.
    edTime->installEventFilter(this);
    edSelectFilter->installEventFilter(this);
    for (QLabel* label : {lbSrcPath, lbDstPath, lbSelectFilter, lbIgnoreFilter, lbTime})
        label->installEventFilter(this);

    connect(btnBrowseSrcPath, &QPushButton::clicked, this, &MainWindow::btnBrowseSrcPathClick);
    connect(btnBrowseDstPath, &QPushButton::clicked, this, &MainWindow::btnBrowseDstPathClick);
}

void MainWindow::StoreField(std::string MolkEntry::*field, const QString& text) {
    // During a run the worker reads the entries: the locked fields change only when another entry
    // is shown, and that entry keeps its texts.
    if (currentEntry == nullptr || runLocked_) return;
    std::string value = ToAnsi(text);
    if (currentEntry->*field != value) currentEntry->*field = std::move(value);
}

void MainWindow::edTimeChange(const QString& text) {
    StoreField(&MolkEntry::time, text);
}

void MainWindow::CompleteTimeField() {
    const QString text = edTime->currentText();
    // A Japanese input method in full-width mode types "３": the time window reads "３日以内" as
    // "3日以内", so the digit completes as it was typed.
    if (text.size() != 1) return;
    const char16_t digit = text[0].unicode();
    if (!((digit >= u'1' && digit <= u'9') || (digit >= u'１' && digit <= u'９'))) return;
    // Setting the text reports the change; that call stores the completed text.
    edTime->setEditText(text + QStringLiteral("日以内"));
}

bool MainWindow::edSrcPathKeyDown(QKeyEvent* key) {
    if (!IsEraseKey(key) || !edSrcPath->text().isEmpty()) return false;
    const std::string roots = entryList.driveRoots ? entryList.driveRoots() : std::string();
    edSrcPath->setText(ToQString(roots));
    edSrcPath->selectAll();
    return true;
}

bool MainWindow::edSelectFilterKeyDown(QKeyEvent* key) {
    if (!IsEraseKey(key) || !edSelectFilter->text().isEmpty()) return false;
    edSelectFilter->setText(QStringLiteral("**"));
    edSelectFilter->setCursorPosition(1);
    return true;
}

void MainWindow::btnBrowseSrcPathClick() {
    const std::string text = ToAnsi(edSrcPath->text());
    if (!text.empty() && text.back() == ';') {
        // Add mode: the picked folder joins the list, which keeps ending with ";".
        edSrcPath->setText(ToQString(text + folderSelector.Browse(this, {}, kSrcPrompt, {}) + ";"));
    } else {
        edSrcPath->setText(ToQString(folderSelector.Browse(this, text, kSrcPrompt, text)));
    }
}

void MainWindow::btnBrowseDstPathClick() {
    folderSelector.BrowseForEdit(edDstPath, kDstPrompt);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            if (watched == edSrcPath) return edSrcPathKeyDown(key);
            if (watched == edSelectFilter) return edSelectFilterKeyDown(key);
            if (watched == edTime && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter))
                CompleteTimeField();  // and the key goes on to start the run
            break;
        }
        case QEvent::FocusOut:
            if (watched == edTime) CompleteTimeField();
            break;
        case QEvent::MouseButtonPress:
            if (auto* label = qobject_cast<QLabel*>(watched); label && label->buddy()) {
                label->buddy()->setFocus(Qt::MouseFocusReason);
                return true;
            }
            break;
        case QEvent::Move:
        case QEvent::Resize:
            if (watched == listPlaceholder) LayOutControls();
            break;
        default:
            break;
    }
    return QMainWindow::eventFilter(watched, event);
}

}  // namespace molk::window
