/*
 * Finds the user's language in the environment and, when it is Japanese, loads Qt's own
 * translation for Qt's dialogs. The message boxes do not depend on that: QuestionBox and
 * MessageBox pass each box through SetJapaneseButtonTexts before showing it modally.
 */
#include "window/language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPushButton>
#include <QTranslator>

namespace molk::window {

QString UserLanguage() {
    const QString languages = qEnvironmentVariable("LANGUAGE");
    // LANGUAGE may hold a list in order of preference: "ja:en" gives "ja".
    if (!languages.isEmpty()) return languages.section(u':', 0, 0);
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty()) return value;
    }
    return QString();
}

bool UserLanguageIsJapanese() {
    // The size is tested before at(2), which needs a third character: "ja" passes by its length,
    // "ja_JP" by its underscore, and "jam" fails.
    const QString language = UserLanguage();
    // "ja", "ja_JP.UTF-8", "ja_JP@..." - not "jam" or the like.
    return language.startsWith(QStringLiteral("ja")) &&
           (language.size() == 2 || !language.at(2).isLetter());
}

std::unique_ptr<QTranslator> InstallQtTranslation() {
    if (!UserLanguageIsJapanese()) return nullptr;
    auto translator = std::make_unique<QTranslator>();
    // Beside the application first: the Windows package brings its own translations folder,
    // while Qt's own path there would name the folder above the package.
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/translations");
    if (!translator->load(QStringLiteral("qtbase_ja"), beside) &&
        !translator->load(QStringLiteral("qtbase_ja"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return nullptr;
    // The application keeps only a pointer, and a QTranslator removes itself when destroyed, so
    // the caller must hold the returned object for as long as the texts are needed.
    QCoreApplication::installTranslator(translator.get());
    return translator;
}

void SetJapaneseButtonTexts(QMessageBox& box) {
    const struct {
        QMessageBox::StandardButton button;
        const char16_t* text;
    } texts[] = {{QMessageBox::Yes, u"はい(&Y)"},
                 {QMessageBox::No, u"いいえ(&N)"},
                 {QMessageBox::Ok, u"OK"},
                 {QMessageBox::Cancel, u"キャンセル"}};
    // button() gives null for a button the box was not made with, so one table serves every box.
    for (const auto& t : texts)
        if (QAbstractButton* b = box.button(t.button)) b->setText(QString::fromUtf16(t.text));
}

bool QuestionBox(QWidget* owner, const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, owner);
    // Enter pressed without thought then answers No.
    box.setDefaultButton(QMessageBox::No);
    SetJapaneseButtonTexts(box);
    return box.exec() == QMessageBox::Yes;
}

void MessageBox(QWidget* owner, QMessageBox::Icon icon, const QString& title, const QString& text,
                const QString& objectName) {
    QMessageBox box(icon, title, text, QMessageBox::Ok, owner);
    if (!objectName.isEmpty()) box.setObjectName(objectName);
    SetJapaneseButtonTexts(box);
    box.exec();
}

}  // namespace molk::window
