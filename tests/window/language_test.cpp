// The window's language: Qt's own dialogs in Japanese for a Japanese user, MOLK's own boxes with
// Japanese buttons under any locale. The dialogs are Qt's widget dialogs (no native ones in
// offscreen mode); each is shown, its buttons read, and then closed.
#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QTranslator>
#include <map>

#include "window/folderselector.h"
#include "window/language.h"
#include "window_fixture.h"

namespace molk::window::test {
namespace {

// Sets the four locale variables for the life of the object (nullptr: unset) and puts them back.
class LocaleEnvironment {
  public:
    LocaleEnvironment(const char* language, const char* lcAll, const char* lcMessages,
                      const char* lang) {
        const std::pair<const char*, const char*> values[] = {
            {"LANGUAGE", language}, {"LC_ALL", lcAll}, {"LC_MESSAGES", lcMessages}, {"LANG", lang}};
        for (const auto& [name, value] : values) {
            saved_[name] = qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name))
                                                           : std::nullopt;
            if (value != nullptr) {
                qputenv(name, value);
            } else {
                qunsetenv(name);
            }
        }
    }
    ~LocaleEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                qputenv(name.c_str(), *value);
            } else {
                qunsetenv(name.c_str());
            }
        }
    }

  private:
    std::map<std::string, std::optional<QByteArray>> saved_;
};

TEST(UserLanguage, ReadInTheOrderOfTheLocaleVariables) {
    const struct {
        const char* language;
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        bool japanese;
    } cases[] = {
        {nullptr, nullptr, nullptr, "ja_JP.UTF-8", true},
        {nullptr, nullptr, nullptr, "en_US.UTF-8", false},
        {nullptr, nullptr, nullptr, nullptr, false},
        {"ja:en", "C.UTF-8", nullptr, "en_US.UTF-8", true},  // LANGUAGE comes first
        {"en:ja", nullptr, nullptr, "ja_JP.UTF-8", false},
        {nullptr, "C.UTF-8", nullptr, "ja_JP.UTF-8", false},  // LC_ALL overrides LANG
        {nullptr, nullptr, "ja_JP.eucJP", "en_US.UTF-8", true},
        {nullptr, nullptr, nullptr, "ja", true},
        {nullptr, nullptr, nullptr, "jam_JM", false},
    };
    for (const auto& c : cases) {
        LocaleEnvironment env(c.language, c.lcAll, c.lcMessages, c.lang);
        EXPECT_EQ(UserLanguageIsJapanese(), c.japanese)
            << (c.language ? c.language : "-") << ' ' << (c.lcAll ? c.lcAll : "-") << ' '
            << (c.lcMessages ? c.lcMessages : "-") << ' ' << (c.lang ? c.lang : "-");
    }
}

// The texts of a dialog's push buttons, in the order of its button box (or of the children).
QStringList ButtonTexts(QWidget* dialog) {
    QStringList texts;
    if (auto* box = dialog->findChild<QDialogButtonBox*>()) {
        for (QAbstractButton* b : box->buttons())
            if (b->isVisible()) texts << b->text();
    } else {
        for (auto* b : dialog->findChildren<QPushButton*>())
            if (b->isVisible()) texts << b->text();
    }
    texts.sort();
    return texts;
}

QStringList Sorted(QStringList list) {
    list.sort();
    return list;
}

class LanguageTest : public WindowTest {
  protected:
    // The job file dialog of a command, shown as the window prepared it; its buttons and labels.
    QStringList FileDialogButtons(const char* command, QStringList* labels = nullptr) {
        QStringList buttons;
        fileDialogAnswer = [&](QFileDialog& dialog) -> std::optional<QString> {
            dialog.setOption(QFileDialog::DontUseNativeDialog);
            dialog.show();
            buttons = ButtonTexts(&dialog);
            if (labels != nullptr)
                for (auto* l : dialog.findChildren<QLabel*>()) *labels << l->text();
            dialog.hide();
            return std::nullopt;
        };
        Action(command)->trigger();
        return buttons;
    }
    // The buttons of a modal box that call() opens; the box is then answered by Esc.
    static QStringList ModalButtons(const std::function<void()>& call) {
        QStringList buttons;
        WhenModalOpens([&](QWidget* modal) {
            buttons = ButtonTexts(modal);
            QTest::keyClick(modal, Qt::Key_Escape);
        });
        call();
        return buttons;
    }
};

TEST_F(LanguageTest, UnderAJapaneseLocaleQtsDialogsAndMolksBoxesAreJapanese) {
    LocaleEnvironment env(nullptr, nullptr, nullptr, "ja_JP.UTF-8");
    const std::unique_ptr<QTranslator> translation = InstallQtTranslation();
    ASSERT_NE(translation, nullptr) << "qtbase_ja.qm (package qt6-translations-l10n) is missing";
    Start();
    ShowActive();

    QStringList labels;
    EXPECT_EQ(FileDialogButtons("cmdFileOpen", &labels), Sorted({Q("開く(&O)"), Q("キャンセル")}));
    EXPECT_TRUE(labels.contains(Q("ファイル名(&N):"))) << labels.join(u'|').toStdString();
    EXPECT_FALSE(labels.contains(QStringLiteral("Look in:")));
    EXPECT_EQ(FileDialogButtons("cmdFileSaveAs"), Sorted({Q("保存(&S)"), Q("キャンセル")}));
    EXPECT_EQ(ModalButtons([&] {
                  (void)FolderSelector::ShowFolderDialog(form.get(), QString(), Q("コピー先"));
              }),
              Sorted({Q("選択(&C)"), Q("キャンセル")}));

    bool answer = true;
    EXPECT_EQ(ModalButtons([&] { answer = QuestionBox(form.get(), Q("MOLK"), Q("上書きしますか?")); }),
              Sorted({Q("はい(&Y)"), Q("いいえ(&N)")}));
    EXPECT_FALSE(answer) << "Esc answers いいえ";
}

TEST_F(LanguageTest, MolksOwnBoxesAreJapaneseUnderAnyLocale) {
    LocaleEnvironment env(nullptr, "C.UTF-8", nullptr, "en_US.UTF-8");
    EXPECT_EQ(InstallQtTranslation(), nullptr);
    Start();
    ShowActive();
    EXPECT_EQ(ModalButtons([&] { (void)QuestionBox(form.get(), Q("MOLK"), Q("質問")); }),
              Sorted({Q("はい(&Y)"), Q("いいえ(&N)")}));
    EXPECT_EQ(ModalButtons([&] {
                  MessageBox(form.get(), QMessageBox::Warning, Q("MOLK"), Q("お知らせ"));
              }),
              QStringList{Q("OK")});
    // The box Qt makes for the same question is not: the texts come from MOLK, not the locale.
    EXPECT_EQ(ModalButtons([&] {
                  (void)QMessageBox::question(form.get(), Q("MOLK"), Q("質問"));
              }),
              Sorted({QStringLiteral("&Yes"), QStringLiteral("&No")}));
}

}  // namespace
}  // namespace molk::window::test
