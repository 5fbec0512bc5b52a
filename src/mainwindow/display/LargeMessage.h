#pragma once
// A large received message made ready away from the window's thread: its stored text
// (megabytes of UTF-8) decoded, the page or text the views show, the display's page file
// (Temp.html) written and what the display keeps of it. The views show its beginning at
// once, decoded from its first bytes, and build the whole as soon as it is decoded.
#include <QByteArray>
#include <QString>

#include <functional>
#include <future>
#include <memory>

class QObject;

namespace LargeMessage {

// A message as stored, before it is decoded.
struct Stored {
    QByteArray body; // the text ("Message"), UTF-8
    QByteArray html; // the page ("HTMLMessage"), UTF-8; empty for a plain message
    QString head;    // what is shown before it (the header and its blank line), or nothing
};

// Whether a message takes this road: a plain (not encrypted) message whose page, or text
// when it has no page, is large; neither the program's own text page nor a page with nothing
// to read (the display shows the text instead) takes it.
bool Takes(const QString &subject, const QByteArray &body, const QByteArray &html);

// The beginning of what the views show: more than their first screen.
QString Beginning(const Stored &stored);

class Work {
public:
    // `page`: the display's page file; written unless the work folder was emptied since
    // `generation` (another message is shown).
    Work(Stored stored, QString page, quint64 generation);

    // The whole as the views show it (the page as the page file holds it, or the text),
    // waiting until it is decoded: for the views' builders, off the window's thread.
    QString shown() const { return shown_.get(); }

    // Once done (Start): the page the display keeps, whether the text holds a laboratory
    // block, and the page file's bytes when they could not be written.
    QString currentHtml;
    bool labBlock = false;
    QByteArray unwritten;

    void run();

private:
    Stored stored_;
    QString page_;
    quint64 generation_ = 0;
    std::promise<QString> promise_;
    std::shared_future<QString> shown_;
};

// Runs the work on a thread of its own; `done` runs on `context`'s thread once it has ended.
void Start(const std::shared_ptr<Work> &work, QObject *context, std::function<void()> done);

} // namespace LargeMessage
