/*
 * Reads and writes the message-display settings through MailClientSettings. Each getter passes a
 * section, a key and a fallback to S::Get, the integer getters convert the text with S::WholeVal,
 * and the savers write the matching text back. ConfirmHtmlView only asks the user and stores
 * nothing.
 */
#include "mainwindow/display/ViewSettings.h"

#include "mailstore/startup/MailClientSettings.h"
#include "platform/dialogs/Dialogs.h"

namespace S = MailClientSettings;
namespace D = zelto::dialogs;

namespace ViewSettings {

QString DisplayHtml()
{
    // Returned as the stored text, not converted, so callers compare it with "0", "1" or "2" as
    // strings.
    return S::Get(QStringLiteral("Account"), QStringLiteral("DisplayHTML"), QStringLiteral("1"));
}

int Courier()
{
    return S::WholeVal(S::Get(QStringLiteral("Account"), QStringLiteral("Courier"), QStringLiteral("0")));
}

void SaveCourier(bool ticked)
{
    S::Save(QStringLiteral("Account"), QStringLiteral("Courier"), ticked ? QStringLiteral("1") : QStringLiteral("0"));
}

int ZoomSlider()
{
    return S::WholeVal(S::Get(QStringLiteral("Dysplay"), QStringLiteral("Zoom"), QStringLiteral("100")));
}

void SaveZoomSlider(int value)
{
    // The raw slider value is stored, not the percent ZoomPercent derives from it, so 100 read
    // back gives 150%.
    S::Save(QStringLiteral("Dysplay"), QStringLiteral("Zoom"), QString::number(value));
}

bool ConfirmHtmlView()
{
    const int answer = D::msgBox(
        QStringLiteral("Attention : L'affichage sous format HTML pur présente des dangers de sécurité.\r\n"
                       "Une page HTML peut contenir un script ou un objet malveillant !\r\n"
                       "Voulez vous poursuivre ?"),
        D::vbExclamation | D::vbOKCancel, QStringLiteral("Alerte de sécurité !"));
    // Any answer other than OK gives false.
    return answer == D::vbOK;
}

} // namespace ViewSettings
