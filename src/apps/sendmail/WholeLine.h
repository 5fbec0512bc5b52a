#pragma once
// A one-line box for a value that may come from elsewhere at any length: a subject of
// megabytes, thousands of recipients. Qt lays a line out whole at each change and paint
// (seconds and hundreds of megabytes for a few megabytes), so a value longer than a box
// takes (QLineEdit's 32767 characters) is kept whole beside the box, which shows its
// beginning and stays read-only until it is given another value.
#include <QLineEdit>

class WholeLine : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(QString wholeText READ wholeText WRITE setWholeText)
public:
    explicit WholeLine(QWidget *parent = nullptr);

    // The value, whole; what the box shows when it holds no longer value.
    QString wholeText() const;
    void setWholeText(const QString &text);

private:
    QString whole_;
    QString shown_;
};
