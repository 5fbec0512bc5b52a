#include "mainwindow/display/DisplaySteps.h"

#include "common/procedures/ProgramProcedures.h"
#include "crypt/EnCryptX.h"
#include "mailstore/mime/FileBytes.h"
#include "mailstore/mime/vbMime.h"

#include <algorithm>

namespace DisplaySteps {

MessageKind DetectMessageKind(const QString &subject, const QString &body)
{
    if (subject.contains(QLatin1String("[ZeltoCrypt")))
        return MessageKind::ZeltoCrypt;
    if (subject.contains(QLatin1String("[ApiCrypt")) ||
        (body.contains(QLatin1String("$APICRYPT")) && body.contains(QLatin1String("BINASCII"))))
        return MessageKind::Apicrypt;
    return MessageKind::Plain;
}

QString KindMarker(MessageKind kind)
{
    switch (kind) {
    case MessageKind::ZeltoCrypt:
        return QStringLiteral("Crypt");
    case MessageKind::Apicrypt:
        return QStringLiteral("ApiCrypt");
    case MessageKind::Plain:
        break;
    }
    return {};
}

QString PatientSubject(const QString &subject, const QString &patient)
{
    if (patient.isEmpty())
        return subject;
    return QStringLiteral("-=> ") + patient + QStringLiteral(" - ") + subject;
}

QString QuoteFix(QString text)
{
    text.replace(QChar(0xD5), QLatin1Char('\''));
    text.replace(QChar(0xD4), QLatin1Char('\''));
    return text;
}

std::optional<QByteArray> DecryptZeltoCrypt(EnCryptX &cipher, const QByteArray &data, const QString &passCode,
                                            bool showProgress)
{
    if (passCode.isEmpty())
        return std::nullopt;
    if (data.isEmpty())
        return QByteArray();
    // A frame is whole 8-byte blocks, so its hexadecimal text is whole 16-digit groups.
    // Raw bytes that happen to read as hex fail the frame check and are tried raw.
    const bool hexText = data.size() % 16 == 0 && std::all_of(data.begin(), data.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    });
    if (hexText) {
        QByteArray bytes = QByteArray::fromHex(data);
        if (cipher.DecryptByte(bytes, passCode, showProgress))
            return bytes;
    }
    QByteArray bytes = data;
    if (!cipher.DecryptByte(bytes, passCode, showProgress))
        return std::nullopt;
    return bytes;
}

bool WriteAttachmentWorkFile(const QString &workPath, const QByteArray &data)
{
    const bool blank = std::all_of(data.begin(), data.end(), [](char c) { return c == ' '; });
    if (blank || !AttachmentRiskLevel2(workPath))
        return false;
    // No prompt on the way to the screen: the name is the work folder's own.
    return mime_files::writeWholeFileNumber(workPath, data) == 0;
}

} // namespace DisplaySteps
