#include "mainwindow/display/LargeMessage.h"

#include "mailstore/mime/vbMime.h"
#include "mainwindow/display/DisplaySteps.h"
#include "mainwindow/display/Hprim.h"
#include "mainwindow/display/WorkFolder.h"
#include "platform/text/Charsets.h"
#include "platform/text/Cp1252.h"
#include "platform/textcontrol/PageBuild.h"
#include "platform/textcontrol/TextControl.h"
#include "platform/textcontrol/TextPage.h"

#include <algorithm>

#include <QObject>
#include <QThread>

namespace LargeMessage {

namespace {

const QString CrLf = QStringLiteral("\r\n");

// Enough bytes for the views' first screen in any script (a character takes 3 bytes at most
// in UTF-8 for one of a page's characters).
constexpr qsizetype BeginningBytes = 4 * 32 * 1024;

// The first BeginningBytes of `bytes`, not cut inside a character.
QByteArrayView beginningOf(const QByteArray &bytes)
{
    qsizetype cut = std::min(bytes.size(), BeginningBytes);
    while (cut > 0 && cut < bytes.size() && (uchar(bytes[cut]) & 0xC0) == 0x80)
        --cut;
    return QByteArrayView(bytes).first(cut);
}

} // namespace

bool Takes(const QString &subject, const QByteArray &body, const QByteArray &html)
{
    if (DisplaySteps::DetectMessageKind(subject, QByteArrayView(body)) != DisplaySteps::MessageKind::Plain)
        return false;
    // (a text's page file is larger than the text: it is a large page from this size on)
    if (html.isEmpty())
        return body.size() > 2 * zelto::LargePageChars;
    // A page of this many bytes has more characters than a large page, whatever its script.
    if (html.size() <= 3 * zelto::LargePageChars)
        return false;
    // The program's own text page is shown as text, as its file would be.
    if (html.startsWith(QByteArrayLiteral("<HTML>\r\n\r\n<HEAD>")))
        return false;
    // A page with nothing to read is left to the display, which shows the text instead. The
    // beginning tells almost every page (an entity cut short there counts for nothing); a page
    // whose beginning shows nothing is read whole there.
    QByteArrayView head = beginningOf(html);
    if (const qsizetype entity = head.lastIndexOf('&'); entity >= 0 && head.indexOf(';', entity) < 0)
        head = head.first(entity);
    return !vbMime::ShowsNothing(QString::fromUtf8(head));
}

QString Beginning(const Stored &stored)
{
    return stored.head + QString::fromUtf8(beginningOf(stored.html.isEmpty() ? stored.body : stored.html));
}

Work::Work(Stored stored, QString page, quint64 generation)
    : stored_(std::move(stored)), page_(std::move(page)), generation_(generation), shown_(promise_.get_future())
{
}

void Work::run()
{
    bool given = false;
    try {
        const bool html = !stored_.html.isEmpty();
        const QString shown = stored_.head + QString::fromUtf8(html ? stored_.html : stored_.body);
        QByteArray bytes;
        if (html) {
            // The page file ends with a line end, and the views read it without its final blanks.
            promise_.set_value(zelto::ShownPage(shown + CrLf));
            given = true;
            currentHtml = shown;
            bytes = zelto::toAnsiHtml(shown + CrLf);
            labBlock = Hprim::HasLabBlock(QString::fromUtf8(stored_.body));
        } else {
            promise_.set_value(shown);
            given = true;
            bytes = zelto::toAnsiHtml(zelto::TextToHTMLPage(shown));
            currentHtml = zelto::fromAnsi(bytes);
            labBlock = Hprim::HasLabBlock(shown.mid(stored_.head.size()));
        }
        stored_ = {};
        if (WorkFolder::WriteIfCurrent(generation_, page_, bytes) != 0)
            unwritten = bytes;
    } catch (...) {
        // The views' builders wait for it: they get what there is.
        if (!given)
            promise_.set_value(QString());
    }
}

void Start(const std::shared_ptr<Work> &work, QObject *context, std::function<void()> done)
{
    QThread *thread = QThread::create([work] { work->run(); });
    QObject::connect(thread, &QThread::finished, context, std::move(done));
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

} // namespace LargeMessage
