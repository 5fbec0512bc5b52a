#include "mainwindow/display/DisplaySteps.h"

#include "common/procedures/ProgramProcedures.h"
#include "crypt/EnCryptX.h"
#include "mailstore/mime/FileBytes.h"
#include "mailstore/mime/vbMime.h"
#include "practice/hprim/HprimText.h"

#include <algorithm>

namespace DisplaySteps {

namespace {

// The markers are ASCII: found the same in the text and in its UTF-8 bytes.
bool has(const QString &text, const char *marker)
{
    return text.contains(QLatin1String(marker));
}

bool has(QByteArrayView bytes, const char *marker)
{
    return bytes.contains(QByteArrayView(marker));
}

template<typename Body>
MessageKind kindOf(const QString &subject, const Body &body)
{
    if (has(subject, "[ZeltoCrypt"))
        return MessageKind::ZeltoCrypt;
    if (has(subject, "[ApiCrypt") || (has(body, "$APICRYPT") && has(body, "BINASCII")))
        return MessageKind::Apicrypt;
    return MessageKind::Plain;
}

} // namespace

MessageKind DetectMessageKind(const QString &subject, const QString &body)
{
    return kindOf(subject, body);
}

MessageKind DetectMessageKind(const QString &subject, QByteArrayView body)
{
    return kindOf(subject, body);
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
    return HprimText::PatientSubject(subject, patient);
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
