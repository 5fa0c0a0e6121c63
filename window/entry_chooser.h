#pragma once
// The entries of a job as the entry menu lists them: one row per entry, "エントリ N" and the
// entry's first source, in a list that shows at most a dozen rows and scrolls past them. A job of
// sixty entries so stays one short menu instead of columns of items across the screen.
#include <QListWidget>
#include <QStringList>

namespace molk::window {

class EntryChooser : public QListWidget {
    Q_OBJECT
public:
    static constexpr int kRowsShown = 12;

    explicit EntryChooser(QWidget* parent = nullptr);

    // The row caption of an entry: its number from 1, and its first source when it has one.
    static QString Caption(int position, const QString& sources);

    // One row per source text, in entry order; `current` is the row marked as the one shown.
    void SetEntries(const QStringList& sources, int current);
    QSize sizeHint() const override;

signals:
    // A row was clicked, or Enter was pressed on it.
    void chosen(int position);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace molk::window
