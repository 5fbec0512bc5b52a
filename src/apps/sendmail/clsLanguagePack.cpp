/*
 * Loads a language pack into sections. ReadItems splits the Windows-1252 text into items, and
 * LoadLanguagePack groups them per section into a window caption and named controls.
 * SetLanguageInForm then copies the section matching a window's object name onto that window and
 * its children. Loading replaces all sections, so the last file loaded is the one applied.
 */
#include "apps/sendmail/clsLanguagePack.h"

#include "common/misc/Wait.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/error/VbError.h"
#include "platform/text/Cp1252.h"

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QWidget>

namespace {

// "name.Kind=" followed by the quoted text: the name and what follows the opening quote.
bool splitControlItem(const QString &item, const QString &kind, QString &name, QString &rest)
{
    // The name is everything before the kind, and the text starts two places after "=", skipping
    // the opening quote: Command2.Caption="Tout envoyer" gives Command2 and Tout envoyer" with its
    // closing quote still on.
    const qsizetype at = item.indexOf(kind, 0, Qt::CaseInsensitive);
    if (at < 0)
        return false;
    name = item.left(at);
    const qsizetype eq = item.indexOf(QLatin1Char('='), at);
    rest = eq < 0 ? QString() : item.mid(eq + 2);
    return true;
}

} // namespace

QStringList clsLanguagePack::ReadItems(const QString &text)
{
    QStringList items;
    const qsizetype n = text.size();
    qsizetype i = 0;
    auto isBlank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    auto isLineEnd = [](QChar c) { return c == QLatin1Char('\r') || c == QLatin1Char('\n'); };
    while (i < n) {
        while (i < n && isBlank(text[i]))
            ++i;
        if (i >= n)
            break;
        QString item;
        // A quoted item runs to the next quote, commas and blanks included; an unquoted one runs
        // to the next comma or line end. Trace: a , "b,c" x ,d gives a, then b,c, then d.
        if (text[i] == QLatin1Char('"')) {
            const qsizetype close = text.indexOf(QLatin1Char('"'), i + 1);
            const qsizetype end = close < 0 ? n : close;
            item = text.mid(i + 1, end - i - 1);
            i = close < 0 ? n : close + 1;
            // Anything up to the separator after a quoted item is dropped.
            while (i < n && text[i] != QLatin1Char(',') && !isLineEnd(text[i]))
                ++i;
        } else {
            const qsizetype start = i;
            while (i < n && text[i] != QLatin1Char(',') && !isLineEnd(text[i]))
                ++i;
            item = text.mid(start, i - start);
            while (!item.isEmpty() && isBlank(item.back()))
                item.chop(1);
        }
        items << item;
        if (i < n && text[i] == QLatin1Char(',')) {
            ++i;
        } else if (i < n && isLineEnd(text[i])) {
            // CR LF counts as one line end, so it does not produce an empty item.
            if (text[i] == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n'))
                ++i;
            ++i;
        }
    }
    return items;
}

void clsLanguagePack::LoadLanguagePack(const QString &sFile)
{
    // Both are set before the open, so a failed load leaves the new path and no sections.
    sCurrentFile = sFile;
    sections_.clear();
    QFile f(sFile);
    if (!f.open(QIODevice::ReadOnly))
        throw zelto::VbError(zelto::vberr::FileNotFound, zelto::vbErrorDescription(zelto::vberr::FileNotFound),
                             QStringLiteral("clsLanguagePack.LoadLanguagePack"));
    const QStringList items = ReadItems(zelto::fromAnsi(f.readAll()));
    bool inSection = false;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QString item = items[i];
        if (item.isEmpty() || item.startsWith(QLatin1Char(';')))
            continue;
        // Any bracketed item ending in .End] closes the open section, whatever window it names.
        // Control items that follow, outside a section, are skipped.
        if (item.startsWith(QLatin1Char('[')) && item.endsWith(QLatin1Char(']'))) {
            if (item.endsWith(QLatin1String(".End]"), Qt::CaseInsensitive)) {
                inSection = false;
            } else {
                sections_.append(Section{item.mid(1, item.size() - 2), {}, {}});
                inSection = true;
            }
            continue;
        }
        // Window captions are matched before the in-section test, so one that comes after .End]
        // still goes to the last section.
        if (item.startsWith(QLatin1String("Caption"), Qt::CaseInsensitive)) {
            if (sections_.isEmpty())
                throw zelto::VbError(zelto::vberr::SubscriptOutOfRange, zelto::vbErrorDescription(zelto::vberr::SubscriptOutOfRange),
                                     QStringLiteral("clsLanguagePack.LoadLanguagePack"));
            const qsizetype eq = item.indexOf(QLatin1Char('='));
            QString caption = eq < 0 ? QString() : item.mid(eq + 2);
            // Drops the closing quote: Caption="Nouveau Message..." gives Nouveau Message...
            caption.chop(1);
            sections_.last().caption = caption;
            continue;
        }
        if (!inSection)
            continue;
        const bool isCaption = item.contains(QLatin1String(".Caption"), Qt::CaseInsensitive);
        const bool isToolTip = !isCaption && item.contains(QLatin1String(".ToolTip"), Qt::CaseInsensitive);
        if (!isCaption && !isToolTip)
            continue;
        QString name, text;
        splitControlItem(item, isCaption ? QStringLiteral(".Caption") : QStringLiteral(".ToolTip"), name, text);
        // A text with commas came as several items: join them back.
        while (!text.endsWith(QLatin1Char('"')) && i + 1 < items.size())
            text += QStringLiteral(", ") + items[++i];
        // Trace: X.Caption="a, b" arrives as two items, X.Caption="a and b". The loop above
        // rebuilds a, b" and this line leaves a, b. A text whose quote never comes takes every
        // remaining item.
        if (text.endsWith(QLatin1Char('"')))
            text.chop(1);
        QList<Control> &controls = sections_.last().controls;
        if (isCaption) {
            // A tool tip attaches to the control last captioned in the section and renames it to
            // the tool tip's name. A tool tip that comes before any caption of the section is
            // dropped.
            controls.append(Control{name, text, {}});
        } else if (!controls.isEmpty()) {
            controls.last().name = name;
            controls.last().toolTip = text;
        }
    }
}

void clsLanguagePack::SetLanguageInForm(QWidget *frmForm) const
{
    if (!frmForm)
        return;
    for (const Section &s : sections_) {
        // Only the first section named like the window is applied; the return below ends the
        // search.
        if (s.window != frmForm->objectName())
            continue;
        frmForm->setWindowTitle(s.caption);
        for (const Control &c : s.controls) {
            // findChild searches all descendants and takes the first object with that name.
            QObject *target = frmForm->findChild<QObject *>(c.name);
            if (!target)
                continue;
            // Buttons, labels, group boxes and actions are tested before the plain-widget case,
            // which sets only the tool tip. Each control found gets its tool tip even when the
            // file gave none, which clears an earlier one.
            if (auto *b = qobject_cast<QAbstractButton *>(target)) {
                b->setText(c.caption);
                b->setToolTip(c.toolTip);
            } else if (auto *l = qobject_cast<QLabel *>(target)) {
                l->setText(c.caption);
                l->setToolTip(c.toolTip);
            } else if (auto *g = qobject_cast<QGroupBox *>(target)) {
                g->setTitle(c.caption);
                g->setToolTip(c.toolTip);
            } else if (auto *a = qobject_cast<QAction *>(target)) {
                a->setText(c.caption);
                a->setToolTip(c.toolTip);
            } else if (auto *w = qobject_cast<QWidget *>(target)) {
                w->setToolTip(c.toolTip); // no caption of its own
            }
        }
        return;
    }
}

QString clsLanguagePack::EnumLanguagePacks(const QString &sFolder, const QString &sExtension) const
{
    const QDir dir(sFolder);
    if (sFolder.isEmpty() || !dir.exists()) {
        zelto::dialogs::msgBox(sFolder + QStringLiteral(" n'existe pas."), zelto::dialogs::vbCritical);
        return {};
    }
    QStringList names;
    // Hidden files are listed too, sorted by name without regard to case.
    const QStringList found =
        dir.entryList({sExtension}, QDir::Files | QDir::Hidden, QDir::Name | QDir::IgnoreCase);
    for (const QString &name : found) {
        names << name;
        Wait::PumpEvents(1);
    }
    return names.join(QLatin1Char('|'));
}
