// The attachment panel: the list's events, the preview of the chosen attachment by its
// kind, the fitted display, opening an attachment, saving it, and the few events of the
// message views that the window handles.
#include "mainwindow/frmMain.h"

#include "common/misc/Globals.h"
#include "common/misc/OperationFichier.h"
#include "common/misc/Wait.h"
#include "common/procedures/ProgramProcedures.h"
#include "common/smallwindows/Forms.h"
#include "common/windows/cmDlg.h"
#include "common/windows/DicomView.h"
#include "common/windows/Explorer.h"
#include "crypt/ApiCrypt.h"
#include "crypt/frmPassword.h"
#include "mailstore/mime/vbMime.h"
#include "mainwindow/AttachmentPanel.h"
#include "mainwindow/display/DisplaySteps.h"
#include "mainwindow/display/WorkFolder.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/error/VbError.h"
#include "platform/pictures/PictureBudget.h"
#include "platform/text/Cp1252.h"
#include "practice/export/DocumentText.h"
#include "practice/windows/ExportSession.h"

#include "controls/scrollpicture/ZeltoScrollPictBox.h"

#include <QApplication>
#include <algorithm>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSqlRecord>
#include <QTreeWidget>

using AttachmentPanel::PreviewKind;
using Format = zelto::TextControl::Format;
using zelto::dialogs::msgBox;
using zelto::dialogs::vbExclamation;

namespace {

const QString CrLf = QStringLiteral("\r\n");
const QString NotSaved = QStringLiteral("Cette pièce jointe ne peut être sauvegardée !") + CrLf +
                         QStringLiteral("Vérifiez vos options de sécurité...");
const QString RefusedFormat =
    QStringLiteral("Vos options de sécurité empêchent cette pièce jointe d'être sauvegardée, en raison d'un format "
                   "potentiellement dangeureux !") +
    CrLf + QStringLiteral("Modifiez éventuellement vos options de sécurité...");
const QString NotDecoded = QStringLiteral("Cette pièce jointe ne peut être décodée !") + CrLf +
                           QStringLiteral("Vérifiez vos options de sécurité...");

// The height of the printer's page that one preview page fills: 11 inches.
constexpr int PrinterPageTwips = 15840;
constexpr int PrinterPageWidthTwips = 12240;
// What the fitted picture leaves of the panel beside and below it.
constexpr int FitMarginWidth = 5385;
constexpr int FitMarginHeight = 390;

// Blanks only (what Trim removes).
bool blank(const QByteArray &data)
{
    return std::all_of(data.begin(), data.end(), [](char c) { return c == ' '; });
}

// The row of an attachment by the tag of its list item; throws when there is none.
QSqlRecord attachmentRow(const QTreeWidgetItem *item)
{
    bool ok = false;
    const qint64 id = item ? item->data(0, Qt::UserRole).toLongLong(&ok) : 0;
    if (!ok)
        throw zelto::VbError(zelto::vberr::JetNoCurrentRecord, zelto::vbErrorDescription(zelto::vberr::JetNoCurrentRecord), QStringLiteral("attachments"));
    const zelto::db::Rows rows = Conn.query(QStringLiteral("SELECT * FROM attachments WHERE id = ?"), {id});
    if (rows.isEmpty())
        throw zelto::VbError(zelto::vberr::JetNoCurrentRecord, zelto::vbErrorDescription(zelto::vberr::JetNoCurrentRecord), QStringLiteral("attachments"));
    return rows.first();
}

// The mouse events of the message's text view and of the attachment list.
class PanelMouse final : public QObject {
public:
    PanelMouse(frmMain &w, bool textView) : QObject(&w), window_(&w), textView_(textView) {}

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() != QEvent::MouseMove && e->type() != QEvent::MouseButtonPress)
            return false;
        // Nothing once the window is being destroyed (it is no longer a frmMain then).
        auto *w = dynamic_cast<frmMain *>(window_);
        if (!w)
            return false;
        if (e->type() == QEvent::MouseMove) {
            w->ResetButtonColor();
        } else if (textView_) {
            auto *m = static_cast<QMouseEvent *>(e);
            if (m->button() == Qt::RightButton) {
                if (w->m_Messages)
                    w->m_Messages->popup(m->globalPosition().toPoint());
                return true;
            }
            Wait::PumpEvents(1);
        }
        return false;
    }

private:
    QWidget *window_;
    bool textView_;
};

} // namespace

void frmMain::designAttachments()
{
    lvAttachments->setMouseTracking(true);
    lvAttachments->viewport()->setMouseTracking(true);
    lvAttachments->viewport()->installEventFilter(new PanelMouse(*this, false));
    connect(lvAttachments, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item) {
        lvAttachments_ItemClick(item);
        lvAttachments_Click();
    });
    connect(lvAttachments, &QTreeWidget::itemDoubleClicked, this, [this] { lvAttachments_DblClick(); });
    connect(Check1, &QCheckBox::clicked, this, [this] { Check1_Click(); });
    connect(cmdSave, &QPushButton::clicked, this, [this] { cmdSave_Click(); });
    // The text view's error event: the display reloads in another form; the user hears it.
    connect(HtmlMailText, &zelto::TextControl::Error, this, [] { QApplication::beep(); });
    HtmlMailText->setContextMenuPolicy(Qt::NoContextMenu);
    HtmlMailText->viewport()->setMouseTracking(true);
    HtmlMailText->viewport()->installEventFilter(new PanelMouse(*this, true));
}

cmDlg &frmMain::SaveDialog()
{
    if (!saveDialog_) {
        saveDialog_ = new cmDlg(this);
        saveDialog_->setHwnd(this);
    }
    return *saveDialog_;
}

// ---------------------------------------------------------------------- work files

QString frmMain::attachmentPath(const QTreeWidgetItem *item)
{
    // Each row has a file of its own, never another's of the same name (rows of the outbox
    // name their own files).
    const QString workName = item ? item->data(0, WorkNameRole).toString() : QString();
    if (!workName.isEmpty())
        return WorkFolder::Path() + workName;
    return WorkFolder::File(OperationFichier::SafeFileName(item ? item->text(0) : QString()));
}

QString frmMain::attachmentWorkFile(QTreeWidgetItem *item)
{
    const QString path = attachmentPath(item);
    if (!item || item->data(0, WorkFileRole).toBool())
        return path;
    // Tried once per display: a refused class or blank data stays without a file.
    item->setData(0, WorkFileRole, true);
    bool ok = false;
    const qint64 id = item->data(0, Qt::UserRole).toLongLong(&ok);
    if (!ok)
        return path;
    QByteArray data = Conn.scalar(QStringLiteral("SELECT filedata FROM attachments WHERE id = ?"), {id}).toByteArray();
    if (cmdSave->property("Tag").toString() == QLatin1String("Crypt")) {
        EnCryptX cipher;
        data = DisplaySteps::DecryptZeltoCrypt(MessageCipher ? *MessageCipher : cipher, data, PassCode)
                   .value_or(QByteArray());
    }
    DisplaySteps::WriteAttachmentWorkFile(path, data);
    return path;
}

void frmMain::writeInlineWorkFiles(const QList<qsizetype> &rows)
{
    for (const qsizetype row : rows) {
        try {
            attachmentWorkFile(lvAttachments->topLevelItem(int(row)));
        } catch (const zelto::VbError &) {
            return;
        }
    }
}

QStringList frmMain::WriteAttachmentWorkFiles()
{
    QStringList paths;
    try {
        for (int i = 0; i < lvAttachments->topLevelItemCount(); ++i)
            paths << attachmentWorkFile(lvAttachments->topLevelItem(i));
    } catch (const zelto::VbError &) {
        // No work folder: the export reports the files it cannot read.
        paths.clear();
    }
    return paths;
}

// ---------------------------------------------------------------------- list events

void frmMain::lvAttachments_ItemClick(QTreeWidgetItem *item)
{
    const int position = item ? lvAttachments->indexOfTopLevelItem(item) : -1;
    if (position < 0)
        return;
    ChosenAttachmentIndex = position + 1;
    cmdSave->setEnabled(true);
}

bool frmMain::previewStep(bool ok)
{
    if (!ok)
        previewFailed_ = true;
    return ok;
}

void frmMain::lvAttachments_Click()
{
    // 1
    Preview->setPicture(QPixmap());
    PreView1->setPixmap(QPixmap());
    Check1->setChecked(false);
    Check1_Click();
    // 2-3
    previewFailed_ = false;
    ExportPJ->hide();
    practice::AttachmentText.clear();

    // 4
    QTreeWidgetItem *item = lvAttachments->topLevelItem(ChosenAttachmentIndex - 1);
    const QString name = item ? item->text(0) : QString();
    if (!previewStep(item != nullptr) || !AttachmentRiskLevel(name)) {
        // 5-7 skipped
    } else {
        // 5
        const QRect area = Preview->geometry();
        TXTextPreview->setGeometry(area);
        TXTextPreview->clear();
        TXTextPreview->setZoom(100);
        TXTextPreview->document()->setDefaultFont(QFont(QStringLiteral("Courier New"), 9));
        TXTextPreview->document()->setPageSize(
            QSizeF(Forms::toPixels(PrinterPageWidthTwips), Forms::toPixels(PrinterPageTwips)));
        ezDICOMX1->setGeometry(area);
        ezDICOMX1->setFitToWindow(false);
        TXTextPreview->hide();
        ezDICOMX1->hide();
        Preview->hide();

        // 6. The work file stays inside the work folder whatever the item's text.
        QString path;
        try {
            path = attachmentWorkFile(item);
        } catch (const zelto::VbError &) {
            previewFailed_ = true;
        }
        const PreviewKind kind = AttachmentPanel::PreviewKindOf(name);
        if (kind == PreviewKind::Dicom) {
            previewStep(!path.isEmpty() && ezDICOMX1->LoadFile(path));
            ezDICOMX1->show();
        } else if (AttachmentPanel::IsTextKind(kind)) {
            bool loaded = false;
            switch (kind) {
            case PreviewKind::Rtf:
                loaded = TXTextPreview->Load(path, Format::Rtf);
                break;
            default: {
                // A bounded beginning of the text: "Sauver sous" keeps the whole file.
                QFile f(path);
                if (!path.isEmpty() && f.open(QIODevice::ReadOnly)) {
                    const DocumentText::Kind as = kind == PreviewKind::PlainText       ? DocumentText::Kind::Plain
                                                  : kind == PreviewKind::Word          ? DocumentText::Kind::Word
                                                  : kind == PreviewKind::OfficeOpenXml ? DocumentText::Kind::OfficeOpenXml
                                                  : kind == PreviewKind::Message       ? DocumentText::Kind::Message
                                                                                       : DocumentText::Kind::Xml;
                    try {
                        TXTextPreview->setText(DocumentText::PreviewOf(
                            as == DocumentText::Kind::Plain ? f.read(DocumentText::PreviewChars + 1) : f.readAll(), as));
                        loaded = true;
                    } catch (const zelto::VbError &) {
                    }
                }
                break;
            }
            }
            previewStep(loaded);
            TXTextPreview->show();
            TXTextPreview->raise();
        } else {
            TXTextPreview->hide();
            // Checked against the picture budget before it is decoded; one over it is
            // named in the DICOM view's place, and can still be saved.
            QImage picture;
            QSize declared;
            const auto read = path.isEmpty() ? zelto::pictures::Outcome::Unreadable
                                             : zelto::pictures::ReadForPreview(path, picture, &declared);
            previewStep(read == zelto::pictures::Outcome::Read);
            if (read == zelto::pictures::Outcome::TooLarge || read == zelto::pictures::Outcome::OverBudget) {
                ezDICOMX1->ShowText(read == zelto::pictures::Outcome::TooLarge
                                        ? zelto::pictures::TooLargeText(declared.width(), declared.height())
                                        : zelto::pictures::OverBudgetText());
                ezDICOMX1->show();
            } else {
                Preview->setPicture(QPixmap::fromImage(std::move(picture)));
                Preview->show();
            }
        }
        // 7
        if (!TXTextPreview->isHidden())
            ExportPJ->show();
    }

    // 8
    if (!previewFailed_) {
        Check1->show();
        Label3->show();
    }
    // 9
    Check1->setChecked(!ezDICOMX1->isHidden() || !Preview->isHidden());
    Check1_Click();
}

void frmMain::Check1_Click()
{
    if (Check1->isChecked()) {
        if (!Preview->isHidden() && TXTextPreview->isHidden()) {
            const QPixmap picture = Preview->Picture();
            PreView2->setPixmap(picture);
            PreView2->adjustSize();
            const QSize natural(int(Forms::toTwips(picture.width())), int(Forms::toTwips(picture.height())));
            const QSize available(int(Forms::toTwips(Frame5->width())) - FitMarginWidth,
                                  int(Forms::toTwips(Frame5->height())) - FitMarginHeight);
            const QSize fitted = AttachmentPanel::FitSize(natural, available);
            PreView1->setScaledContents(true);
            PreView1->move(Preview->pos());
            PreView1->resize(Forms::toPixels(fitted.width()), Forms::toPixels(fitted.height()));
            PreView1->setPixmap(picture);
            Preview->hide();
            PreView1->show();
        } else if (!ezDICOMX1->isHidden()) {
            ezDICOMX1->setFitToWindow(true);
        } else {
            TXTextPreview->setZoom(std::max(1, TXTextPreview->height() * 100 / Forms::toPixels(PrinterPageTwips)));
        }
        return;
    }
    if (TXTextPreview->isHidden() && ezDICOMX1->isHidden()) {
        PreView1->hide();
        Preview->show();
        PreView1->setPixmap(QPixmap());
        PreView1->setScaledContents(false);
    } else if (!ezDICOMX1->isHidden()) {
        // Off is the image at its own size.
        ezDICOMX1->setFitToWindow(false);
    } else {
        TXTextPreview->setZoom(100);
    }
}

void frmMain::lvAttachments_DblClick()
{
    QTreeWidgetItem *item = lvAttachments->topLevelItem(ChosenAttachmentIndex - 1);
    if (!item)
        return;
    QString target;
    if (lvMessages->property("Tag").toString() == QLatin1String("SHOWQUEUE")) {
        target = item->text(0);
    } else {
        try {
            target = attachmentWorkFile(item);
        } catch (const zelto::VbError &e) {
            if (!tellIfRefused(e))
                msgBox(e.userText(), vbExclamation);
            return;
        }
    }
    if (!AttachmentRiskLevel(target) || !QFileInfo(target).isFile()) {
        msgBox(NotDecoded, vbExclamation);
        return;
    }
    if (!AttachmentPanel::ViewerShows(target)) {
        openWithDesktop(target, QFileInfo(item->text(0)).fileName());
        return;
    }
    ExplorerTarget = target;
    Explorer &viewer = Explorer::instance();
    viewer.IsExplorer = false;
    viewer.ShowModal();
}

void frmMain::openWithDesktop(const QString &path, const QString &name)
{
    // A kind outside the allow-list is saved, never opened: the user is told so.
    if (!AttachmentPanel::DesktopMayOpen(path)) {
        msgBox(AttachmentPanel::SaveOnlyNote(name), zelto::dialogs::vbInformation);
        return;
    }
    AttachmentPanel::OpenWithDesktop(path, name);
}

// ---------------------------------------------------------------------- attachment files

void frmMain::cmdSave_Click()
{
    QTreeWidgetItem *item = lvAttachments->topLevelItem(ChosenAttachmentIndex - 1);
    try {
        attachmentRow(item);
        // A name the file system takes.
        const QString name = OperationFichier::FitFileName(OperationFichier::SafeFileName(item->text(0)));
        const QString source = attachmentWorkFile(item);
        cmDlg &dialog = SaveDialog();
        // The attachment's own name, in the folder the user saves to: never the private work folder.
        dialog.setFileName(name);
        dialog.setInitDir(QString());
        dialog.setFilter(QStringLiteral("Tous les fichiers (*.*)|*.*"));
        dialog.ShowSave();
        QString chosen = dialog.fileName();
        if (dialog.Cancelled() || chosen.isEmpty())
            return;
        const QByteArray data = zelto::toAnsi(OperationFichier::ReadWholeFile(source));
        if (!AttachmentRiskLevel2(chosen)) {
            msgBox(RefusedFormat, vbExclamation);
            return;
        }
        if (blank(data)) {
            msgBox(NotSaved, vbExclamation);
            return;
        }
        vbMime::SaveStr2File(data, chosen, AttachmentRiskLevel2);
    } catch (const std::exception &) {
        const zelto::VbError e = zelto::toVbError(std::current_exception());
        if (!tellIfRefused(e))
            msgBox(NotSaved, vbExclamation);
    }
}

void frmMain::Savetmp()
{
    const QTreeWidgetItem *item = lvAttachments->topLevelItem(ChosenAttachmentIndex - 1);
    try {
        const QSqlRecord row = attachmentRow(item);
        const QString name = OperationFichier::SafeFileName(row.value(QStringLiteral("filename")).toString());
        QString upper = name.toUpper();
        upper.remove(QLatin1String(".APZ"));
        QString path = attachmentPath(item);
        QByteArray data = row.value(QStringLiteral("filedata")).toByteArray();
        const QString marker = cmdSave->property("Tag").toString();
        if (marker == QLatin1String("Crypt")) {
            // The same reading as the display's: hexadecimal or raw copies.
            EnCryptX cipher;
            data = DisplaySteps::DecryptZeltoCrypt(MessageCipher ? *MessageCipher : cipher, data, PassCode, false)
                       .value_or(QByteArray());
        } else if (marker == QLatin1String("ApiCrypt")) {
            QString folder = ApicryptFolder;
            if (ApiCrypt::CheckApicryptInstall(folder, ApicryptUserId, true)) {
                if (!folder.endsWith(QLatin1Char('/')))
                    folder += QLatin1Char('/');
                const QString decrypted = folder + QStringLiteral("Tmp/") + OperationFichier::SafeFileName(upper);
                data = zelto::toAnsi(OperationFichier::ReadWholeFile(decrypted));
                // Decrypted medical data does not linger in the installation's folder.
                QFile::remove(decrypted);
            }
        }
        if (!AttachmentRiskLevel(path) || blank(data)) {
            msgBox(NotDecoded, vbExclamation);
            return;
        }
        vbMime::SaveStr2File(data, path);
        if (path.isEmpty()) {
            msgBox(NotDecoded, vbExclamation);
            return;
        }
        if (!AttachmentPanel::ViewerShows(path)) {
            openWithDesktop(path, QFileInfo(path).fileName());
            return;
        }
        ExplorerTarget = path;
        Forms::SetHourglass();
        Explorer &viewer = Explorer::instance();
        viewer.IsExplorer = false;
        viewer.ShowModal();
        Forms::SetArrow();
    } catch (const std::exception &) {
        Forms::SetArrow();
        msgBox(NotDecoded, vbExclamation);
    }
}
