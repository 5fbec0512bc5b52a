/*
 * Runs the doctor chooser. Form_Load lists one entry per configuration file found in the practice
 * folder, and the selected row decides which file the rest of the window uses: selecting writes
 * the file's full path into Label1 and its name into PravenaConfigName. Btn_Ok_Click reads that
 * path back from Label1 and takes the directory database named under [Base] Annuaire. It then
 * opens the synchronisation window modally over the chooser. Double-click, Return and Enter take
 * the same select-then-Ok path.
 */
#include "apps/companions/rosterlink/frm_OuvrirBase.h"

#include "apps/companions/rosterlink/frmAnnuaire.h"
#include "common/misc/API.h"
#include "common/misc/OperationFichier.h"
#include "common/smallwindows/Forms.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/paths/Paths.h"

#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

using namespace API_Var_Config;
namespace dlg = zelto::dialogs;

namespace rosterlink {

frm_OuvrirBase::frm_OuvrirBase(const Edition &edition, QWidget *parent) : QDialog(parent), edition_(edition)
{
    setObjectName(QStringLiteral("frm_OuvrirBase"));
    setWindowTitle(QStringLiteral("Choisir l'utilisateur"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(Forms::toPixels(6165), Forms::toPixels(4335));
    QFont system(QStringLiteral("System"));
    system.setPointSizeF(9.75);
    system.setBold(true);
    setFont(system);

    Frame1 = new QGroupBox(QStringLiteral("Sélectionner un utilisateur"));
    Frame1->setObjectName(QStringLiteral("Frame1"));
    List1 = new QListWidget;
    List1->setObjectName(QStringLiteral("List1"));
    // A fixed-pitch font keeps the ListText entries aligned: the 8-character name field puts every
    // " : " in the same column.
    QFont courier(QStringLiteral("Courier New"));
    courier.setStyleHint(QFont::Monospace);
    courier.setPointSizeF(9.75);
    List1->setFont(courier);
    List1->setStyleSheet(QStringLiteral("QListWidget { background-color: #C0FFFF; }"));
    (new QVBoxLayout(Frame1))->addWidget(List1);

    Frame2 = new QGroupBox(QStringLiteral("Utilisateur sélectionné"));
    Frame2->setObjectName(QStringLiteral("Frame2"));
    Label1 = new QLabel;
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setStyleSheet(QStringLiteral("color: blue;"));
    Btn_Ok = new QPushButton(QStringLiteral("&Synchroniser l'annuaire avec ZeltoMail"));
    Btn_Ok->setObjectName(QStringLiteral("Btn_Ok"));
    Btn_Ok->setDefault(true);
    Check1 = new QCheckBox(QStringLiteral("Utilisation du module WorkList"));
    Check1->setObjectName(QStringLiteral("Check1"));
    Check1->hide();
    auto *frame2 = new QVBoxLayout(Frame2);
    frame2->addWidget(Label1);
    frame2->addWidget(Check1);
    frame2->addWidget(Btn_Ok);

    btn_Annuler = new QPushButton(QStringLiteral("&Quitter"));
    btn_Annuler->setObjectName(QStringLiteral("btn_Annuler"));
    // With autoDefault off, focusing Quitter does not make it the default button, so Return keeps
    // going to Btn_Ok.
    btn_Annuler->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btn_Annuler);

    auto *all = new QVBoxLayout(this);
    all->addWidget(Frame1, 1);
    all->addWidget(Frame2);
    all->addLayout(buttons);

    // currentRowChanged also fires from setCurrentRow in Form_Load, so the first entry is selected
    // and Label1 filled without a click.
    connect(List1, &QListWidget::currentRowChanged, this, [this] { List1_Click(); });
    connect(List1, &QListWidget::itemDoubleClicked, this, [this] { List1_DblClick(); });
    connect(Btn_Ok, &QPushButton::clicked, this, [this] { Btn_Ok_Click(); });
    connect(btn_Annuler, &QPushButton::clicked, this, [this] { btn_Annuler_Click(); });
    List1->installEventFilter(this);
    Check1->installEventFilter(this);
}

// Returns the shared folder string itself: PravenaFolder32 for the premium edition, PravenaFolder
// otherwise. Form_Load writes into whichever one this picks.
QString &frm_OuvrirBase::practiceFolder()
{
    return edition_.premium ? PravenaFolder32 : PravenaFolder;
}

QString frm_OuvrirBase::ListText(const QString &fileName, const QString &title, const QString &lastName,
                                 const QString &firstName)
{
    const QString base = fileName.left(fileName.indexOf(u'.')); // whole name when there is no "."
    // Example: "MED01.ini" with title "Dr", last name "X" and first name "Y" gives "MED01    : Dr
    // X Y"; a base of 10 characters such as "ABCDEFGHIJ" is cut to "ABCDEFGH".
    return base.leftJustified(8, u' ', true) + QStringLiteral(" : ") + title + u' ' + lastName + u' ' + firstName;
}

bool frm_OuvrirBase::Form_Load()
{
    QString &folder = practiceFolder();
    // The folder is stored in the shared string before anything is listed, so List1_Click builds
    // paths from the same folder the files were found in.
    folder = PracticeFolder(edition_);
    List_Base = ConfigFiles(folder, edition_);
    if (List_Base.isEmpty()) {
        // Say what was looked for, and where: the folder comes from Zeltoreg.reg.
        const QString where = zelto::paths::isNotConfigured(folder)
                                  ? QStringLiteral("Le dossier de Pravena n'est pas indiqué (section [%1] de Zeltoreg.reg).")
                                        .arg(edition_.practiceSection)
                                  : QStringLiteral("Aucun fichier « %1 » dans le dossier :").arg(edition_.configPattern) +
                                        QStringLiteral("\r\n") + folder;
        dlg::msgBox(QStringLiteral("Aucune base n'a été trouvée.") + QStringLiteral("\r\n") + where, dlg::vbInformation,
                    QStringLiteral("Pravena"), this);
        return false;
    }
    Label1->clear();
    // No limit on the number of doctors: every file is listed.
    for (const QString &name : std::as_const(List_Base)) {
        const QString file = folder + name;
        // Each entry shows the [Medecin] Titre, Nom and Prenom of its file; a missing key reads as
        // empty.
        const auto read = [&](const char *key) {
            return OperationFichier::ReadIniValue(QStringLiteral("Medecin"), QLatin1String(key), QString(), file);
        };
        List1->addItem(ListText(name, read("Titre"), read("Nom"), read("Prenom")));
    }
    List1->setCurrentRow(0);
    return true;
}

void frm_OuvrirBase::Form_Activate()
{
    // Placing the window re-creates it, which activates it again: only once.
    if (!(windowFlags() & Qt::WindowStaysOnTopHint))
        API::SetTopMost(this);
}

void frm_OuvrirBase::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // ActivationChange also arrives when the chooser loses activation, and isActiveWindow() is
    // then false, so only gaining activation reaches Form_Activate.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        Form_Activate();
}

bool frm_OuvrirBase::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == List1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            List1_KeyPress(key);
            return true; // pressed once, not again by the default button
        }
    }
    if (watched == Check1 && (event->type() == QEvent::KeyRelease || event->type() == QEvent::MouseButtonRelease))
        Check1_Release();
    return QDialog::eventFilter(watched, event);
}

void frm_OuvrirBase::List1_Click()
{
    const int i = List1->currentRow();
    // currentRow is -1 when no item is current, and the range test keeps List_Base from being
    // indexed past its end.
    if (i < 0 || i >= List_Base.size())
        return;
    // Label1 carries the exact path that Btn_Ok_Click reads back as the configuration file, so its
    // text must stay folder plus file name.
    Label1->setText(practiceFolder() + List_Base[i]);
    PravenaConfigName = List_Base[i];
}

void frm_OuvrirBase::List1_DblClick()
{
    List1_Click();
    // The click handler runs first so that Label1 holds the double-clicked row.
    Btn_Ok_Click();
}

void frm_OuvrirBase::List1_KeyPress(int key)
{
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return;
    List1_Click();
    Btn_Ok_Click();
}

void frm_OuvrirBase::Btn_Ok_Click()
{
    PravenaConfigFile = Label1->text();
    PravenaDirectoryDb =
        OperationFichier::ReadIniValue(QStringLiteral("Base"), QStringLiteral("Annuaire"), QString(), PravenaConfigFile);
    // A file without a [Base] Annuaire value only beeps; the chooser stays open for another
    // choice.
    if (PravenaDirectoryDb.isEmpty()) {
        Beep();
        return;
    }
    API::SetNotTopMost(this);
    // Topmost is dropped just above so this window can come over the chooser. The window lives on
    // this stack frame, runs modally and is destroyed when the handler returns, whether Form_Load
    // failed or the user closed it.
    frmAnnuaire window(edition_, this);
    if (window.Form_Load())
        dlg::execDialog(&window);
}

void frm_OuvrirBase::btn_Annuler_Click()
{
    // Ending the dialog emits finished, which main connects to quitting the program.
    QDialog::reject();
}

void frm_OuvrirBase::reject()
{
    btn_Annuler_Click();
}

void frm_OuvrirBase::Check1_Release()
{
    Btn_Ok->show();
    Btn_Ok->setFocus();
}

} // namespace rosterlink
