// The composing window: its command line, read once at the first activation.
//
//   ""                    nothing to read
//   "MAILURL:mailto:..."  a mailto address fills To, Cc, subject and body
//   a field list          To § Cc § (unused) § subject § body kind § options § Apicrypt id
//                         ("|", "&" and "º" separate fields too)
//   "ZELTOFIELDS:..."     the same fields from the suite's own programs, escaped, taken
//                         exactly as they were (ComposeRequest)
//   "SENDALL", "NEW"      send the whole outbox / an empty message; both close the window
//                         2000 ms after their work
#include "apps/sendmail/ApiCryptSend.h"
#include "apps/sendmail/frmMail.h"
#include "apps/sendmail/SenderProcedures.h"
#include "apps/sendmail/SendMailGlobals.h"
#include "apps/sendmail/WholeLine.h"
#include "common/compose/ComposeRequest.h"
#include "common/misc/API.h"
#include "common/misc/Globals.h"
#include "common/misc/Misc.h"
#include "common/misc/OperationFichier.h"
#include "common/misc/Wait.h"
#include "common/smallwindows/Forms.h"
#include "common/smallwindows/frmSplash.h"
#include "platform/error/VbError.h"
#include "platform/paths/FileUpdate.h"
#include "platform/paths/Paths.h"
#include "platform/textcontrol/TextControl.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTextCursor>
#include <optional>

namespace {

const QChar Section(0xA7);      // "§"
const QChar Ordinal(186);       // the other separator the launcher may use

// The hand-over folder, made the user's own. One that belongs to someone else decides
// nothing of the message: its place is then a path under which no file can exist.
QString tmpFolder()
{
    const QString folder = ComposeRequest::HandOverFolder();
    return folder.isEmpty() ? QStringLiteral("/dev/null/") : folder + QLatin1Char('/');
}

// A file of the practice software's System/Mails folder (names matched ignoring case).
QString practiceMailsFile(const QString &name)
{
    // Without the 32-bit edition there is no such folder (never the root's).
    if (zelto::paths::isNotConfigured(PravenaFolder32))
        return {};
    return zelto::paths::resolveExisting(PravenaFolder32 + QStringLiteral("System/Mails/") + name);
}

using Forms::Hourglass;

} // namespace

bool IsFieldList(const QString &line)
{
    return line.startsWith(ComposeRequest::Prefix) || line.contains(Section) || line.contains(Ordinal)
           || line.contains(QLatin1Char('|')) || line.contains(QLatin1Char('&'));
}

bool frmMail::ReadCommandLine()
{
    const QString line = StartCommand;
    if (line.isEmpty())
        return true;

    // The suite's own list first: its values may hold any text, "mailurl:" included.
    const std::optional<QStringList> ownFields = ComposeRequest::Decode(line);
    if (!ownFields && line.contains(QLatin1String("MAILURL:"), Qt::CaseInsensitive)) {
        QString text = line.mid(8);
        text.replace(QLatin1Char('?'), Section);
        text.replace(QLatin1Char('&'), Section);
        if (text.startsWith(QLatin1String("MAILTO:"), Qt::CaseInsensitive))
            text[6] = QLatin1Char('=');
        text.replace(QLatin1String("%20"), QLatin1String(" "));
        text.replace(QLatin1String("%0d"), QLatin1String("\r"));
        text.replace(QLatin1String("%0a"), QLatin1String("\n"));
        text.replace(QLatin1String("%0D"), QLatin1String("\r"));
        text.replace(QLatin1String("%0A"), QLatin1String("\n"));
        for (const QString &part : text.split(Section)) {
            if (!part.contains(QLatin1Char('=')))
                continue;
            const QStringList pieces = part.split(QLatin1Char('='));
            const QString key = pieces.value(0).toUpper();
            const QString value = pieces.value(1);
            if (key == QLatin1String("MAILTO"))
                putToText(value);
            else if (key == QLatin1String("SUBJECT"))
                txtSubject->setWholeText(value);
            else if (key == QLatin1String("CC"))
                txtBcc->setWholeText(value);
            else if (key == QLatin1String("BODY"))
                rtfMail->setText(value);
        }
        StartCommand.clear();
        return true;
    }

    if (ownFields || IsFieldList(line)) {
        Hourglass hourglass;
        QStringList fields;
        if (ownFields) {
            fields = *ownFields;
        } else {
            QString list = line;
            list.replace(QLatin1Char('|'), Section);
            list.replace(QLatin1Char('&'), Section);
            list.replace(Ordinal, Section);
            fields = list.split(Section);
        }
        auto field = [&fields](int i) -> std::optional<QString> {
            if (i < fields.size())
                return fields.at(i);
            return std::nullopt;
        };
        if (auto f = field(0))
            putToText(*f);
        if (auto f = field(1))
            txtBcc->setWholeText(*f);
        if (auto f = field(3))
            txtSubject->setWholeText(*f);
        const QString kind = field(4).value_or(QString()).trimmed();
        if (field(5).value_or(QString()).contains(QLatin1String("/HPR"), Qt::CaseInsensitive)) {
            const QString header = kind.compare(QLatin1String("#PR"), Qt::CaseInsensitive) == 0
                                       ? practiceMailsFile(QStringLiteral("~Tmp.hpr"))
                                       : tmpFolder() + QStringLiteral("~Tmp.hpr");
            try {
                if (!header.isEmpty())
                    HprimHeader = OperationFichier::ReadWholeFile(header);
            } catch (const zelto::VbError &) {
            }
        }
        if (auto f = field(6); f && !f->isEmpty())
            ApicryptUserId = *f;

        if (field(4)) {
            const QString upper = kind.toUpper();
            if (upper == QLatin1String("#") || upper == QLatin1String("#RTF")) {
                FitRtfToPrinter(rtfMail, 300, 300);
                loadHandOverRtf(tmpFolder() + QStringLiteral("Temp.rtf"));
            } else if (upper == QLatin1String("#ASCII")) {
                try {
                    rtfMail->setText(OperationFichier::ReadWholeFile(tmpFolder() + QStringLiteral("Temp.txt")));
                } catch (const zelto::VbError &) {
                }
            } else if (upper == QLatin1String("#PR")) {
                if (!PravenaPresent) {
                    CloseIn2Seconds();
                    return false;
                }
                const QString source = practiceMailsFile(QStringLiteral("~Tmp.rtf"));
                const QString stamp = ApiCrypt::AttachmentStamp();
                const QString copy = zelto::paths::programDir() + QStringLiteral("/PJ/") + stamp + QStringLiteral(".rtf");
                zelto::paths::makePrivateFolder(zelto::paths::programDir() + QStringLiteral("/PJ"));
                QFile::remove(copy);
                const bool copied = QFileInfo(source).isFile() && QFile::copy(source, copy);
                const QString body = practiceMailsFile(QStringLiteral("CorpsTmp.rtf"));
                if (QFileInfo(body).isFile())
                    rtfMail->Load(body, zelto::TextControl::Format::Rtf);
                else if (copied)
                    rtfMail->Load(copy, zelto::TextControl::Format::Rtf);
                const QString address = AddressAroundAt(BodyText());
                if (!address.isEmpty()) {
                    const QString to = txtTo->wholeText();
                    if (to.isEmpty())
                        putToText(address);
                    else if (!to.contains(address, Qt::CaseInsensitive))
                        putToText(to + QLatin1Char(';') + address);
                }
                // The practice software's document goes only once it has its copy; a copy
                // that could not be made is not offered as an attachment.
                if (copied) {
                    txtAttach->setText(copy);
                    QFile::remove(source);
                }
                txtTo->setFocus();
                API::SetTopMost(this);
                KeepOnTop = true;
            } else if (upper.left(3) == QLatin1String("#LK")) {
                const QString text = tmpFolder() + QStringLiteral("Temp.txt");
                const QString rtf = tmpFolder() + QStringLiteral("Temp.rtf");
                if (QFileInfo(text).isFile()) {
                    try {
                        rtfMail->setText(OperationFichier::ReadWholeFile(text));
                    } catch (const zelto::VbError &) {
                    }
                }
                if (QFileInfo(rtf).isFile()) {
                    FitRtfToPrinter(rtfMail, 300, 300);
                    loadHandOverRtf(rtf);
                }
                QStringList attachments;
                const QStringList names = QDir(tmpFolder()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
                for (const QString &name : names) {
                    const QString upperName = name.toUpper();
                    if (upperName == QLatin1String("~TMP.HPR") || upperName == QLatin1String("TEMP.TXT")
                        || upperName == QLatin1String("TEMP.RTF"))
                        continue;
                    attachments << tmpFolder() + name;
                }
                if (!attachments.isEmpty())
                    txtAttach->setText(attachments.join(QLatin1Char(';')));
                API::SetTopMost(this);
                KeepOnTop = true;
            } else {
                rtfMail->setText(*field(4));
            }
        }

        StartCommand.clear();
        setWindowTitle(QStringLiteral("Envoi d'un message..."));
        rtfMail->setFocus();
        Wait::PumpEvents(10);
        const QString body = BodyText();
        QTextCursor caret = rtfMail->textCursor();
        if (body.contains(QLatin1String("Message Original"), Qt::CaseInsensitive)
            || body.contains(QStringLiteral("-Message Transféré-"), Qt::CaseInsensitive))
            caret.movePosition(QTextCursor::Start);
        else
            caret.movePosition(QTextCursor::End);
        rtfMail->setTextCursor(caret);
        CloseAfterSend = true;
        return true;
    }

    if (line.compare(QLatin1String("SENDALL"), Qt::CaseInsensitive) == 0) {
        // Read once, before anything lets events run: the send-all is sent once.
        StartCommand.clear();
        setWindowTitle(QStringLiteral("Envoi des messages..."));
        CloseAfterSend = true;
        frmSplash::Unload();
        Wait::PumpEvents(5);
        Command2_Click();
    } else if (line.compare(QLatin1String("NEW"), Qt::CaseInsensitive) == 0) {
        CloseAfterSend = true;
        StartCommand.clear();
    } else {
        StartCommand.clear();
    }
    return true;
}
