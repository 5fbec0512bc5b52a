// Every window of the six programs, shown offscreen at its default size, then with the
// application font 1.25 and 1.5 times larger: each visible control lies inside its window,
// covers no sibling and shows its whole caption. A picture of each window is left in the
// build's tests/layout folder for a person to look at.
#include "mainwindow/MainWindowFixture.h"

#include "addressbook/FrmLoadAnnuaireApycrypt.h"
#include "addressbook/PhoneBook.h"
#include "common/smallwindows/frmAfficheMessage.h"
#include "common/smallwindows/Forms.h"
#include "common/smallwindows/frmSplash.h"
#include "common/windows/About.h"
#include "common/windows/Explorer.h"
#include "crypt/frmEncryption.h"
#include "crypt/frmPassword.h"
#include "mailstore/accounts/frmOptions.h"
#include "mailstore/web/AccountsWindowFields.h"
#include "mailstore/web/FrmAutoConfigApicrypt.h"
#include "mailstore/web/frmStatus.h"
#include "practice/windows/ExportSession.h"
#include "practice/windows/frmHPRIM.h"
#include "practice/windows/frmPatient.h"
#include "practice/windows/frmTableur.h"
#include "practice/windows/frmUserSelect.h"
#include "practice/windows/frm_OuvrirBase.h"
#include "settings/database/frmBaseMove.h"
#include "settings/folders/frmDossiers.h"
#include "settings/general/frmOptionsGeneral.h"
#include "settings/ruleswindow/FrmRules.h"
#include "settings/ruleswindow/frmEditRule.h"
#include "settings/users/frmLogin.h"
#include "layout/Readable.h"
#include "mainwindow/display/ListColumns.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <functional>
#include <memory>

namespace {

using layout_test::expectReadable;

class NoUsers final : public UserProcedures {
public:
    bool Ajout_Users(const QString &, const QString &, const QString &, const QString &, const QString &,
                     const QString &, bool, const QString &) override
    {
        return false;
    }
    bool Modif_Users(qint32, const QString &, const QString &, const QString &, const QString &, const QString &,
                     const QString &, bool, const QString &) override
    {
        return false;
    }
};

} // namespace

// The mail client's windows, with the program started as it is on a desktop.
class MailClientWindows : public MainWindow {};

TEST_F(MailClientWindows, MainWindowAndItsDialogs)
{
    frmMain &main = start();
    // The size a first start opens at, which the test gives back at each font: the designed
    // 806 x 578 pixels, wider by what the list needs to show its values whole, within a
    // 1024 x 768 screen.
    const QSize startSize = main.size();
    EXPECT_GE(startSize.width(), Forms::toPixels(12090));
    EXPECT_LE(startSize.width(), 1024);
    EXPECT_EQ(startSize.height(), Forms::toPixels(8670));
    // The ribbon keeps the rows of the tabs not chosen below the band's visible part.
    const QStringList ribbon = {QStringLiteral("EditTools_*"), QStringLiteral("OptionTool_*")};
    expectReadable(&main, QStringLiteral("ZeltoMail_frmMain"), ribbon, startSize);
    {
        // The short captions of the picture panel keep one line at a larger font.
        layout_test::LargerFont larger(1.5);
        main.show();
        main.resize(startSize);
        QCoreApplication::processEvents();
        for (QLabel *caption : {main.lblQuery, main.lblPreviousQuery})
            EXPECT_LT(caption->height(), 2 * caption->fontMetrics().lineSpacing()) << caption->text().toStdString();
    }

    // The attachments page with everything it can show: its controls, the fit box and both
    // export buttons; the message text under it must not show through.
    main.show();
    main.HtmlMailText->setPlainText(QString(400, u'M'));
    main.TabStrip1->Tabs->setCurrentIndex(1);
    for (QWidget *w : {static_cast<QWidget *>(main.Check1), static_cast<QWidget *>(main.Label3),
                       static_cast<QWidget *>(main.ExportPJ), static_cast<QWidget *>(main.ExportHPRIM)})
        w->show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(main.Frame5->isVisible());
    const QRect page = main.Frame5->geometry();
    const QImage withText = main.grab(page).toImage();
    main.HtmlMailText->clear();
    EXPECT_EQ(main.grab(page).toImage(), withText) << "the message text shows through the attachments page";
    expectReadable(&main, QStringLiteral("ZeltoMail_frmMain_PiecesJointes"), ribbon, startSize);
    main.show();
    main.TabStrip1->Tabs->setCurrentIndex(0);
    main.ExportHPRIM->hide();
    // An inbox of unread (bold) laboratory mail, more than the list shows at once.
    for (int i = 1; i <= 20; ++i)
        Conn.exec(QStringLiteral("INSERT INTO Mails (Owner, [To], [From], [Date], Subject, Message, Size, Box, NotRead) "
                                 "VALUES ('Cabinet', 'moi', ?, ?, ?, 'Texte', ?, '§', -1)"),
                  {ListColumns::SenderSample, QStringLiteral("2024/03/%1 10:15:00").arg(i, 2, 10, QLatin1Char('0')),
                   QStringLiteral("-=> DUPONT-MARTIN Marie-Hélène - Résultats ≥ 5 µg/l, œdème %1").arg(i),
                   i % 2 ? 125000 : 987654321});
    main.show();
    QCoreApplication::processEvents();
    main.TV1_NodeClick(main.TV1_Node(QStringLiteral("Inbox1-§")));
    ASSERT_EQ(main.lvMessages->model()->rowCount(), 20);
    expectReadable(&main, QStringLiteral("ZeltoMail_frmMain_Courrier"), ribbon, startSize);
    // A sender's address, a date and a size of nine digits whole with the default widths, in
    // bold with the scroll bar that the rows bring.
    ASSERT_TRUE(main.lvMessages->verticalScrollBar()->isVisibleTo(main.lvMessages));
    layout_test::expectWholeValues(&main, startSize, main.lvMessages->horizontalHeader(),
                                   {{0, ListColumns::SenderSample},
                                    {2, QStringLiteral("2024/03/07 10:15:00")},
                                    {3, QStringLiteral("125000")},
                                    {3, QStringLiteral("987654321")}});
    expectReadable(&frmOptions::instance(), QStringLiteral("ZeltoMail_frmOptions"));
    expectReadable(std::make_unique<frmOptionsGeneral>(), QStringLiteral("ZeltoMail_frmOptionsGeneral"));
    expectReadable(std::make_unique<FrmRules>(), QStringLiteral("ZeltoMail_FrmRules"));
    expectReadable(std::make_unique<frmEditRule>(), QStringLiteral("ZeltoMail_frmEditRule"));
    expectReadable(std::make_unique<frmDossiers>(), QStringLiteral("ZeltoMail_frmDossiers"));
    expectReadable(std::make_unique<frmBaseMove>(), QStringLiteral("ZeltoMail_frmBaseMove"));
    NoUsers users;
    {
        // "Nouvel utilisateur" with the paths a practice has.
        auto login = std::make_unique<frmLogin>(&users);
        login->txtUserName->setText(QStringLiteral("DUPONT-MARTIN"));
        login->TxtPath->setText(QStringLiteral("/home/cabinet/Documents/HPRIM/Dupont Jean/"));
        expectReadable(login.get(), QStringLiteral("ZeltoMail_frmLogin"));
    }
    expectReadable(&FrmLoadAnnuaireApycrypt::instance(), QStringLiteral("ZeltoMail_FrmLoadAnnuaireApycrypt"));
    expectReadable(&About::instance(), QStringLiteral("ZeltoMail_About"));
    {
        // The notice closes itself three seconds after it is painted: a loaded
        // machine takes longer than that to look at it at three fonts.
        frmAfficheMessage &notice = frmAfficheMessage::instance();
        const QSignalBlocker staysOpen(&notice.Timer1);
        expectReadable(&notice, QStringLiteral("ZeltoMail_frmAfficheMessage"));
        // A laboratory's daily file: what was shared out, then the files of 500 patients.
        QStringList list{QStringLiteral("Le fichier « RESULTATS DU 16-12-2026.HPR » contenait les résultats de 500 "
                                        "patients : il a été partagé, chaque dossier n'en a reçu que la partie de "
                                        "son patient."),
                         QString(), QStringLiteral("Fichiers écrits :")};
        for (int i = 1; i <= 500; ++i)
            list << QStringLiteral("/srv/hprim/DR MARTIN Léa/msg%1.txt").arg(i, 5, 10, QLatin1Char('0'));
        notice.SetNotice(QStringLiteral("L'exportation  été faite dans la bases de données /srv/hprim/Resultat.mdb"),
                         list, true);
        expectReadable(&notice, QStringLiteral("ZeltoMail_frmAfficheMessage_Liste"));
        frmAfficheMessage::Unload();
    }
    expectReadable(&frmEncryption::instance(), QStringLiteral("ZeltoMail_frmEncryption"));
    {
        auto password = std::make_unique<frmPassword>();
        password->txtUserName->setText(QStringLiteral("docteur@cabinet.test"));
        expectReadable(password.get(), QStringLiteral("ZeltoMail_frmPassword"));
    }
    QListWidget status;
    expectReadable(std::make_unique<frmStatus>(&status), QStringLiteral("ZeltoMail_frmStatus"));
    WidgetAccountsFields fields(&frmOptions::instance());
    expectReadable(std::make_unique<FrmAutoConfigApicrypt>(fields), QStringLiteral("ZeltoMail_FrmAutoConfigApicrypt"));
    practice::ExportSession session;
    expectReadable(std::make_unique<frmUserSelect>(session), QStringLiteral("ZeltoMail_frmUserSelect"));
    {
        // The header of a real result beside the search in the practice's patients.
        auto hprim = std::make_unique<frmHPRIM>(session);
        const std::pair<int, const char *> values[] = {
            {0, "0012345678"}, {1, "DUPONT-MARTIN"}, {2, "Marie-Hélène"}, {3, "12 rue de la Roquette"},
            {4, "Bâtiment B, 3e étage"}, {5, "75011"}, {51, "PARIS"}, {6, "05"}, {61, "11"}, {62, "1962"},
            {7, "2621175111042"}, {8, "2026-004512"}, {9, "01/12/2026"}, {10, "LABO75"},
            {101, "Laboratoire Bichat"}, {11, "DRDUPONT"}, {111, "Docteur Jean DUPONT"}};
        for (const auto &[box, text] : values)
            hprim->Text1[box]->setText(QString::fromUtf8(text));
        hprim->Text2[0]->setText(QStringLiteral("DUP"));
        hprim->Text2[1]->setText(QStringLiteral("M"));
        expectReadable(hprim.get(), QStringLiteral("ZeltoMail_frmHPRIM_Recherche"));
    }
    {
        // A first day, without a patient base: the header half alone.
        practice::ExportSession firstDay;
        firstDay.hprimHeader = QStringList{QStringLiteral("0012345678"), QStringLiteral("DUPONT-MARTIN"),
                                           QStringLiteral("Marie-Hélène"), QStringLiteral("12 rue de la Roquette"),
                                           QStringLiteral("Bâtiment B, 3e étage"), QStringLiteral("75011 PARIS"),
                                           QStringLiteral("05/11/1962"), QStringLiteral("2621175111042"),
                                           QStringLiteral("2026-004512"), QStringLiteral("01/12/2026"),
                                           QStringLiteral("LABO75     Laboratoire Bichat"),
                                           QStringLiteral("DRDUPONT   Docteur Jean DUPONT"), QString()}
                                   .join(QStringLiteral("\r\n"));
        auto hprim = std::make_unique<frmHPRIM>(firstDay);
        hprim->Form_Load();
        expectReadable(hprim.get(), QStringLiteral("ZeltoMail_frmHPRIM_EnteteSeule"));
    }
    // The identity alone, then beside the search in the practice's patient base.
    frmPatient patient(session);
    const std::pair<int, const char *> identity[] = {{1, "DUPONT-MARTIN"}, {2, "Marie-Hélène"}, {6, "05"}, {61, "11"}, {62, "1962"}};
    for (const auto &[box, text] : identity)
        patient.Text1[box]->setText(QString::fromUtf8(text));
    expectReadable(&patient, QStringLiteral("ZeltoMail_frmPatient"));
    patient.SearchFrame->show();
    expectReadable(&patient, QStringLiteral("ZeltoMail_frmPatient_Recherche"));
    // The laboratory table, with the titles of its columns whole.
    QStringList lines = {QStringLiteral("CODE01"), QStringLiteral("DUPONT"), QStringLiteral("Jean"),
                         QStringLiteral("12 rue des Lilas"), QString(), QStringLiteral("75011 PARIS"),
                         QStringLiteral("05/11/1962"), QStringLiteral("1620575011001"), QStringLiteral("D2024-001"),
                         QStringLiteral("07/03/2024"), QStringLiteral("LAB001     LABO CENTRAL"),
                         QStringLiteral("DR0001     DR MEDECIN"), QStringLiteral("*LAB*"),
                         QStringLiteral("RES|Glucose|GLY|N|5,2|mmol/l|4,1|5,9|N|F|"),
                         QStringLiteral("RES|Potassium|K|N|6,1|mmol/l|3,5|5,0|H|F|"), QStringLiteral("*FIN")};
    bool tableShown = false;
    zelto::testing::scriptedDialogs().answerDialog(QStringLiteral("frmTableur"), [&](QDialog *table) {
        tableShown = true;
        expectReadable(table, QStringLiteral("ZeltoMail_frmTableur"));
        return int(QDialog::Accepted);
    });
    Tableur_Click(0, Conn, lines, QStringLiteral("-=> DUPONT Jean - Résultats"));
    EXPECT_TRUE(tableShown);
    // The import ticker waits below the window until an import runs.
    expectReadable(&PhoneBook::instance(), QStringLiteral("ZeltoMail_PhoneBook"), {QStringLiteral("NewsTicker1")});
}
