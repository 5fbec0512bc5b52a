/*
 * Keeps a long value whole. setWholeText stores it in whole_ and shows zelto::shownLine's form of
 * it; the textChanged handler drops whole_ once the box gets any other text.
 */
#include "apps/sendmail/WholeLine.h"

#include "platform/text/ShownLine.h"

#include <QLocale>

WholeLine::WholeLine(QWidget *parent) : QLineEdit(parent)
{
    // Any other text put into the box, by the user or the program, is its value again.
    connect(this, &QLineEdit::textChanged, this, [this](const QString &now) {
        // shown_ and whole_ are set before setText, so the change that setWholeText itself makes
        // matches shown_ and is let through.
        if (whole_.isEmpty() || now == shown_)
            return;
        whole_.clear();
        shown_.clear();
        setReadOnly(false);
        setToolTip(QString());
    });
}

QString WholeLine::wholeText() const
{
    return whole_.isEmpty() ? text() : whole_;
}

void WholeLine::setWholeText(const QString &text)
{
    whole_.clear();
    shown_.clear();
    setReadOnly(false);
    setToolTip(QString());
    if (text.size() <= maxLength()) {
        setText(text);
        return;
    }
    shown_ = zelto::shownLine(text);
    whole_ = text;
    setText(shown_);
    setCursorPosition(0);
    setReadOnly(true);
    setToolTip(QStringLiteral("Texte de %1 caractères, gardé en entier : seul son début est affiché.")
                   .arg(QLocale(QLocale::French, QLocale::France).toString(text.size())));
}
