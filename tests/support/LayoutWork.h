#pragma once
// What Qt's layout did for a document, as Qt reports it: the paragraphs it made, the lines it
// laid out, the runs it shaped apart in each line and the longest cluster it kept, and the work
// its tables made it do again (each table's content laid out again for each table around it).
#include "platform/pageclean/PageClean.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>

#include <algorithm>
#include <functional>

namespace zelto::testing {

// The most characters one cluster of `text` holds, clusters found by Qt's own rules.
inline int longestCluster(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int most = 0;
    qsizetype from = 0;
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary()) {
        int chars = 0;
        for (qsizetype i = from; i < at; ++i)
            chars += !text[i].isLowSurrogate();
        most = std::max(most, chars);
        from = at;
    }
    return most;
}

struct LayoutWork {
    qint64 blocks = 0;
    qint64 lines = 0;
    qint64 runs = 0;      // shaped apart, beyond each line's first
    qint64 length = 0;    // characters laid out, a paragraph ParagraphChars more, a run TabChars
    qint64 longestBlock = 0; // the same of the costliest paragraph
    QString longestBlockText;
    qint64 tableWork = 0; // in MaxTableWork's units
    int longestCluster = 0;
};

// The work of `doc`, laid out by its own layout (every paragraph of a large page's).
inline LayoutWork layoutWorkOf(QTextDocument &doc, const std::function<void()> &layOut)
{
    layOut();
    LayoutWork w;
    QTextCursor cursor(&doc);
    const auto gridsAround = [](const QTextFrame *f) {
        int grids = 0;
        for (; f; f = f->parentFrame())
            grids += qobject_cast<const QTextTable *>(f) != nullptr;
        return grids;
    };
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        ++w.blocks;
        const QTextLayout *layout = b.layout();
        qint64 runs = 0;
        for (int i = 0; i < layout->lineCount(); ++i)
            runs += std::max<qint64>(0, layout->lineAt(i).glyphRuns().size() - 1);
        w.lines += layout->lineCount();
        w.runs += runs;
        const QString text = b.text();
        const qint64 chars = text.size() + runs * (TabChars - 1);
        w.length += chars + ParagraphChars;
        if (chars > w.longestBlock) {
            w.longestBlock = chars;
            w.longestBlockText = text.left(200) + QStringLiteral("... (%1 characters, %2 runs)").arg(text.size()).arg(runs);
        }
        w.longestCluster = std::max(w.longestCluster, longestCluster(text));
        cursor.setPosition(b.position());
        if (const int grids = gridsAround(cursor.currentFrame()); grids > 0) {
            const qint64 paragraphs = 1 + text.count(QChar(QChar::LineSeparator));
            w.tableWork += (chars + paragraphs * GridParagraphWork) << (grids - 1);
        }
    }
    for (QList<QTextFrame *> frames{doc.rootFrame()}; !frames.isEmpty();) {
        QTextFrame *f = frames.takeLast();
        if (const auto *t = qobject_cast<const QTextTable *>(f))
            w.tableWork += (qint64(t->rows()) * t->columns() * CellWork) << (gridsAround(f) - 1);
        frames += f->childFrames();
    }
    return w;
}

// The work of `doc` laid out by Qt's own layout, `width` pixels wide.
inline LayoutWork layoutWorkOf(QTextDocument &doc, qreal width = 1000)
{
    return layoutWorkOf(doc, [&doc, width] {
        doc.setTextWidth(width);
        doc.documentLayout()->documentSize();
    });
}

} // namespace zelto::testing
