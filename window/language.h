#pragma once
// The window speaks Japanese whatever the locale. Qt's own dialogs (file and folder choosers) take
// Qt's Japanese translation when the user's language is Japanese; MOLK's own message boxes always
// get Japanese button texts, set here, so that they read the same with or without it.
#include <QMessageBox>
#include <QString>
#include <memory>

class QTranslator;
class QWidget;

namespace molk::window {

// The user's interface language as the environment names it, in the order gettext and Qt read
// it: the first entry of LANGUAGE, else LC_ALL, else LC_MESSAGES, else LANG ("" when none is set).
QString UserLanguage();
bool UserLanguageIsJapanese();

// Loads Qt's Japanese translation (qtbase_ja.qm from Qt's translations folder) and installs it in
// the application when the user's language is Japanese. The translation stays installed while the
// returned object lives; null when the language is another or the file is missing.
std::unique_ptr<QTranslator> InstallQtTranslation();

// Japanese texts on the box's Yes, No, OK and Cancel buttons.
void SetJapaneseButtonTexts(QMessageBox& box);

// MOLK's message boxes, modal, owned by owner (may be null).
// A question with はい and いいえ, いいえ the default: true for はい.
bool QuestionBox(QWidget* owner, const QString& title, const QString& text);
// What to do with a changed job before it goes.
enum class SaveAnswer { kSave, kDiscard, kCancel };
// A question with はい (save, the default), いいえ (discard) and キャンセル; Esc or the close box
// cancels.
SaveAnswer SaveChangesBox(QWidget* owner, const QString& title, const QString& text);
// A message with one OK button.
void MessageBox(QWidget* owner, QMessageBox::Icon icon, const QString& title, const QString& text,
                const QString& objectName = {});

}  // namespace molk::window
