// The attachments of the result on display: preview, viewer and save.
#include "apps/archive/ArchiveMain.h"

#include "common/misc/Globals.h"
#include "common/misc/OperationFichier.h"
#include "common/procedures/ProgramProcedures.h"
#include "common/windows/DicomView.h"
#include "common/windows/Explorer.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/error/VbError.h"
#include "platform/paths/FileUpdate.h"
#include "platform/pictures/PictureBudget.h"
#include "platform/textcontrol/TextControl.h"
#include "practice/export/DocumentText.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTreeWidget>
#include <algorithm>

using zelto::VbError;
namespace dialogs = zelto::dialogs;

namespace ArchiveClient {

QString frmMain::ProposedName(const QString &stored)
{
    QString name = OperationFichier::VisibleName(stored);
    name.remove(QStringLiteral("\r\n"));
    if (name.toUpper().contains(QLatin1String(".APZ")))
        name = name.toUpper().remove(QLatin1String(".APZ"));
    // A name the file system takes.
    return OperationFichier::FitFileName(name);
}

void frmMain::cmdSave_Click()
{
    const QString cannot = QStringLiteral("Cette pièce jointe ne peut être décodée !\r\nVérifiez vos options de sécurité...");
    if (CurrentAttachmentIndex < 0 || CurrentAttachmentIndex >= shown_.attachments.size()) {
        dialogs::msgBox(cannot, dialogs::vbExclamation, QApplication::applicationName());
        return;
    }
    const ShownAttachment &a = shown_.attachments.at(CurrentAttachmentIndex);
    if (a.damaged) {
        dialogs::msgBox(DamagedAttachmentNote, dialogs::vbExclamation, QApplication::applicationName());
        return;
    }
    const QString target = dialogs::getSaveFileName(QStringLiteral("Sauver sous..."), QString(), ProposedName(a.name),
                                                    QString(), this);
    if (target.isEmpty())
        return;
    if (!AttachmentRiskLevel2(target)) {
        dialogs::msgBox(QStringLiteral("Vos options de sécurité empêchent cette pièce jointe d'être sauvegardée, en raison "
                                       "d'un format potentiellement dangeureux !\r\nModifiez éventuellement vos options "
                                       "de sécurité..."),
                        dialogs::vbExclamation, QApplication::applicationName());
        return;
    }
    QFile source(a.file);
    if (a.size == 0 || !source.open(QIODevice::ReadOnly) ||
        !zelto::paths::replaceFile(target, source.readAll(), QFile::ReadOwner | QFile::WriteOwner))
        dialogs::msgBox(cannot, dialogs::vbExclamation, QApplication::applicationName());
}

void frmMain::lvAttachments_Click()
{
    Preview->clear();
    PreView1->clear();
    Check1->setChecked(false);
    Check1_Click();
    // A forbidden class, or no entry, shows nothing rather than the previous attachment.
    Preview->hide();
    PreView1->hide();
    TXTextPreview->setText(QString());
    TXTextPreview->hide();
    ezDICOMX1->clear();
    ezDICOMX1->hide();
    bool failed = CurrentAttachmentIndex < 0 || CurrentAttachmentIndex >= shown_.attachments.size();
    if (!failed) {
        const ShownAttachment &a = shown_.attachments.at(CurrentAttachmentIndex);
        if (a.damaged) {
            failed = true;
            TXTextPreview->setText(DamagedAttachmentNote);
            TXTextPreview->show();
        } else if (AttachmentRiskLevel(a.name)) {
            TXTextPreview->setZoom(100);
            ezDICOMX1->setFitToWindow(false);
            const qsizetype dot = a.name.lastIndexOf(u'.');
            const QString extension = (dot >= 0 ? a.name.mid(dot) : a.name).toUpper();
            static const QStringList plain = {QStringLiteral(".TXT"), QStringLiteral(".HPR"), QStringLiteral(".CSV"),
                                              QStringLiteral(".ASC")};
            if (extension == QLatin1String(".V2") || extension == QLatin1String(".DCM")) {
                failed = !ezDICOMX1->LoadFile(a.file);
                ezDICOMX1->show();
            } else if (extension == QLatin1String(".RTF")) {
                failed = !TXTextPreview->Load(a.file, zelto::TextControl::Format::Rtf);
                if (!failed)
                    TXTextPreview->show();
            } else if (extension == QLatin1String(".DOC") || extension == QLatin1String(".DOCX")
                       || extension == QLatin1String(".XML") || extension == QLatin1String(".EML")
                       || plain.contains(extension)) {
                // A bounded beginning of the text: "Sauver sous" keeps the whole file.
                const DocumentText::Kind kind = extension == QLatin1String(".DOC")    ? DocumentText::Kind::Word
                                                : extension == QLatin1String(".DOCX") ? DocumentText::Kind::OfficeOpenXml
                                                : extension == QLatin1String(".XML")  ? DocumentText::Kind::Xml
                                                : extension == QLatin1String(".EML")  ? DocumentText::Kind::Message
                                                                                      : DocumentText::Kind::Plain;
                QFile f(a.file);
                failed = !f.open(QIODevice::ReadOnly);
                if (!failed) {
                    try {
                        TXTextPreview->setText(DocumentText::PreviewOf(
                            kind == DocumentText::Kind::Plain ? f.read(DocumentText::PreviewChars + 1) : f.readAll(), kind));
                        TXTextPreview->show();
                    } catch (const VbError &) {
                        failed = true;
                    }
                }
            } else {
                // Only the four picture formats, within the picture budget, never through
                // whatever reader recognises the bytes (an SVG draws local files).
                QImage picture;
                QSize declared;
                const auto read = zelto::pictures::ReadForPreview(a.file, picture, &declared);
                failed = read != zelto::pictures::Outcome::Read;
                if (read == zelto::pictures::Outcome::TooLarge || read == zelto::pictures::Outcome::OverBudget) {
                    ezDICOMX1->ShowText(read == zelto::pictures::Outcome::TooLarge
                                            ? zelto::pictures::TooLargeText(declared.width(), declared.height())
                                            : zelto::pictures::OverBudgetText());
                    ezDICOMX1->show();
                } else if (!failed) {
                    Preview->setPixmap(QPixmap::fromImage(std::move(picture)));
                    Preview->show();
                }
            }
        }
    }
    Check1->setVisible(!failed);
    Check1->setChecked(!ezDICOMX1->isHidden() || !Preview->isHidden());
    Check1_Click();
}

void frmMain::Check1_Click()
{
    if (Check1->isChecked()) {
        if (!Preview->isHidden()) {
            const QPixmap picture = Preview->pixmap();
            const QSize area = previewArea_->contentsRect().size();
            if (!picture.isNull() && !area.isEmpty()) {
                PreView1->setPixmap(picture.scaled(picture.size().scaled(area, Qt::KeepAspectRatio), Qt::IgnoreAspectRatio,
                                                   Qt::SmoothTransformation));
                Preview->hide();
                PreView1->show();
            }
        } else if (!ezDICOMX1->isHidden()) {
            ezDICOMX1->setFitToWindow(true);
        } else if (!TXTextPreview->isHidden()) {
            // The page's width across the preview.
            constexpr int pageWidthPixels = 11800 / 15;
            TXTextPreview->setZoom(std::max(1, TXTextPreview->width() * 100 / pageWidthPixels));
        }
        return;
    }
    if (!PreView1->isHidden()) {
        PreView1->hide();
        PreView1->clear();
        Preview->show();
    } else if (!ezDICOMX1->isHidden()) {
        ezDICOMX1->setFitToWindow(false);
    } else if (!TXTextPreview->isHidden()) {
        TXTextPreview->setZoom(100);
    }
}

void frmMain::lvAttachments_DblClick()
{
    if (CurrentAttachmentIndex < 0 || CurrentAttachmentIndex >= shown_.attachments.size())
        return;
    const ShownAttachment &a = shown_.attachments.at(CurrentAttachmentIndex);
    if (a.damaged) {
        dialogs::msgBox(DamagedAttachmentNote, dialogs::vbExclamation, QApplication::applicationName());
        return;
    }
    if (!AttachmentRiskLevel(a.name)) {
        dialogs::msgBox(QStringLiteral("Cette pièce jointe ne peut être décodée !\r\nVérifiez vos options de sécurité..."),
                        dialogs::vbExclamation, QApplication::applicationName());
        return;
    }
    ExplorerTarget = a.file;
    Explorer &viewer = Explorer::instance();
    viewer.IsExplorer = false;
    viewer.ShowModal();
}

} // namespace ArchiveClient
