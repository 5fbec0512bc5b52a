#pragma once
// What the display leaves of the message on show, for the export, the replies, the read
// marks and the attachment commands. The main window carries it (its members keep these
// names); a display clears it first, so nothing of the previous message is ever taken for
// the shown one. PassCode and PassCodeAddress are the pass-code window's (crypt/frmPassword.h).
#include "crypt/EnCryptX.h"
#include "practice/hprim/MessageResults.h"

#include <QString>
#include <QStringList>
#include <memory>

struct ShownMessage {
    QString CurrentMessageId; // Mails.id as text
    QString CurrentSubject;   // with the patient prefix
    QString CurrentPatient;   // the patient that prefix names; empty when the display added none
    QString CurrentFrom;
    QString CurrentDate;
    QString CurrentOwner;
    bool CurrentExported = false;
    QString CurrentHtml;
    QString CurrentRtf;
    QStringList HprimLines;
    QString HprimHeader;
    QString HprimBody;
    // Results sent as text attachments of their own, and the attachments whose text is filed
    // as a result (by their place in the list). Beside a covering note (`CoveringNote`: the
    // body holds none) HprimLines holds the first's; else they follow the body's results.
    QList<HprimText::AttachedResult> AttachedResults;
    QList<qsizetype> ResultFiles;
    bool CoveringNote = false;
    // What could not be read for results, and the files of enclosed messages that hold none
    // (HprimText::MessageResults).
    QStringList UnreadParts;
    QList<std::pair<qsizetype, QString>> EnclosedOthers;
    bool IsApicryptMessage = false;
    bool IsZeltoCryptMessage = false;
    // Replaced for each ZeltoCrypt message; the attachment save decrypts with it.
    std::unique_ptr<EnCryptX> MessageCipher;
    // The list row of the shown message; -1 when none is shown.
    int ShownItemIndex = -1;
    // Set by the text view's error event; cleared before each load of the text view.
    bool TextViewError = false;

    // Empties every value read from a message row.
    void clearShownMessage()
    {
        CurrentMessageId.clear();
        CurrentSubject.clear();
        CurrentPatient.clear();
        CurrentFrom.clear();
        CurrentDate.clear();
        CurrentOwner.clear();
        CurrentExported = false;
        CurrentHtml.clear();
        CurrentRtf.clear();
        HprimLines.clear();
        HprimHeader.clear();
        HprimBody.clear();
        AttachedResults.clear();
        ResultFiles.clear();
        CoveringNote = false;
        UnreadParts.clear();
        EnclosedOthers.clear();
        IsApicryptMessage = false;
        IsZeltoCryptMessage = false;
        ShownItemIndex = -1;
    }
};
