/*
 * Converts the property page's pipe-separated file filter into the dialog layer's format and opens
 * the open-file dialog with it.
 */
#include "controls/tabstrip/mCommonDialog.h"

#include "platform/dialogs/Dialogs.h"

#include <QStringList>

namespace mCommonDialog {

QString ConvertFilter(const QString &filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    // Parts are read in pairs of description and patterns, and an unpaired last part is dropped,
    // so "Texte|*.txt|Tout" gives "Texte (*.txt)".
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts).join(QLatin1Char(' '));
        out << parts[i] + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
    return out.join(QStringLiteral(";;"));
}

QString ShowOpenDialog(const QString &title, const QString &filter, const QString &)
{
    return zelto::dialogs::getOpenFileName(title, QString(), ConvertFilter(filter));
}

} // namespace mCommonDialog
