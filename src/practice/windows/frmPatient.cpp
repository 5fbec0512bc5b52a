/*
 * Shows the export's patient choice as a modal dialog and writes its outcome into the shared
 * ExportSession. Form_Load clears the session's identity and, when the session user has a patient
 * base, opens it into data1_ and shows the search frame. The first activation after showing runs
 * one search if a name is already typed. OK checks the typed identity, the import button copies
 * the selected grid row, and reject writes a fixed pseudo-patient with cancelled set, so each of
 * these three exits leaves an identity in the session.
 */
#include "practice/windows/frmPatient.h"

#include "common/smallwindows/Forms.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/error/VbError.h"
#include "practice/archive/Pravena.h"
#include "practice/windows/PatientForms.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlRecord>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

using namespace zelto::dialogs;
using practice::ExportSession;

// Form_Load has to run before exec: the search that the first activation starts returns at once
// unless data1_ is already open.
int frmPatient::Show(ExportSession &session, const QString &name)
{
    // The window lives on the stack, so its destructor runs on return and clears
    // practice::AttachmentText.
    frmPatient w(session);
    w.Form_Load();
    w.Text1[1]->setText(name);
    return execDialog(&w);
}

frmPatient::frmPatient(ExportSession &session)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      session_(session)
{
    setObjectName(QStringLiteral("frmPatient"));
    setWindowTitle(QStringLiteral("Exportation..."));
    setModal(true);

    // Registers each box in Text1 under a chosen key rather than a running index; the date boxes
    // use 6, 61 and 62, and the other methods look them up by those keys. A maxLength of 0 keeps
    // Qt's default limit.
    auto box = [this](int index, int maxLength) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QStringLiteral("Text1_%1").arg(index));
        if (maxLength > 0)
            e->setMaxLength(maxLength);
        Text1.insert(index, e);
        return e;
    };
    auto *identity = new QWidget(this);
    auto *grid = new QGridLayout(identity);
    Label4 = new QLabel(QStringLiteral("Si le message concerne un patient, veuillez saisir son nom, prénom et date de "
                                       "naissance,          sinon Cliquez sur Annuler."),
                        identity);
    Label4->setObjectName(QStringLiteral("Label4"));
    Label4->setWordWrap(true);
    grid->addWidget(Label4, 0, 0, 1, 6);
    grid->addWidget(new QLabel(QStringLiteral("Nom :"), identity), 1, 0);
    grid->addWidget(box(1, 0), 1, 1, 1, 5);
    grid->addWidget(new QLabel(QStringLiteral("Prénom :"), identity), 2, 0);
    grid->addWidget(box(2, 0), 2, 1, 1, 5);
    grid->addWidget(new QLabel(QStringLiteral("Date Naissance :"), identity), 3, 0);
    // Day and month boxes take two characters; the year box (62) takes four.
    grid->addWidget(box(6, 2), 3, 1);
    grid->addWidget(new QLabel(QStringLiteral("/"), identity), 3, 2);
    grid->addWidget(box(61, 2), 3, 3);
    grid->addWidget(new QLabel(QStringLiteral("/"), identity), 3, 4);
    grid->addWidget(box(62, 4), 3, 5);
    OKButton = new QPushButton(QStringLiteral("OK"), identity);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setDefault(true);
    CancelButton = new QPushButton(QStringLiteral("Annuler"), identity);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    grid->addLayout(buttons, 4, 0, 1, 6);
    // The empty row under the buttons takes any spare height when the search frame makes the
    // window taller, so the fields stay at the top.
    grid->setRowStretch(5, 1);

    SearchFrame = new QWidget(this);
    SearchFrame->setObjectName(QStringLiteral("SearchFrame"));
    auto *search = new QVBoxLayout(SearchFrame);
    auto *title = new QLabel(QStringLiteral("Pravena"), SearchFrame);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    search->addWidget(title);
    Label5 = new QLabel(QStringLiteral("Pour affecter le message en cours d'exportation à un patient de votre base de "
                                       "données de Pravena, taper les premières lettres du nom et éventuellement du prénom "
                                       "puis cliquer sur 'Rechercher'. Sélectionner le patient concerné dans la liste "
                                       "puis cliquer sur 'Importer les résultats dans la fiche du patient sélectionné."),
                        SearchFrame);
    Label5->setObjectName(QStringLiteral("Label5"));
    Label5->setWordWrap(true);
    search->addWidget(Label5);
    Command1 = new QPushButton(QStringLiteral("&Rechercher"), SearchFrame);
    Command1->setObjectName(QStringLiteral("Command1"));
    search->addWidget(Command1, 0, Qt::AlignLeft);
    TDBGrid1 = new QTableView(SearchFrame);
    TDBGrid1->setObjectName(QStringLiteral("TDBGrid1"));
    // Owned by the dialog; Command1_Click fills it and ButtonImporterFiche_Click reads records
    // back from it by the grid's current row.
    list_ = new practice::PatientList(this);
    practice::setUpPatientGrid(TDBGrid1, list_);
    search->addWidget(TDBGrid1, 1);
    ButtonImporterFiche =
        new QPushButton(QStringLiteral("Importer les résultats dans la fiche du patient sélectionné"), SearchFrame);
    ButtonImporterFiche->setObjectName(QStringLiteral("ButtonImporterFiche"));
    search->addWidget(ButtonImporterFiche);
    // The frame stays hidden unless Form_Load finds a patient base. With the fixed size
    // constraint, the window then shrinks to the identity column.
    SearchFrame->hide();

    // The window takes the size its columns need, so the wrapped help texts keep all their
    // lines with a larger font; at the usual font that is the designed size.
    identity->setMinimumWidth(Forms::toPixels(5000) - 2 * style()->pixelMetric(QStyle::PM_LayoutLeftMargin));
    SearchFrame->setMinimumSize(Forms::toPixels(12330 - 5000), Forms::toPixels(6870));
    auto *h = new QHBoxLayout(this);
    h->addWidget(identity, 0);
    h->addWidget(SearchFrame, 1);
    // SetFixedSize makes the dialog follow its layout's size hint. Showing the search frame in
    // Form_Load therefore widens the window before it appears.
    h->setSizeConstraint(QLayout::SetFixedSize);

    connect(OKButton, &QPushButton::clicked, this, &frmPatient::OKButton_Click);
    connect(CancelButton, &QPushButton::clicked, this, &frmPatient::CancelButton_Click);
    connect(Command1, &QPushButton::clicked, this, &frmPatient::Command1_Click);
    connect(ButtonImporterFiche, &QPushButton::clicked, this, &frmPatient::ButtonImporterFiche_Click);
}

frmPatient::~frmPatient()
{
    // Runs however the window closed, so the shared attachment text is emptied after every patient
    // choice.
    practice::AttachmentText.clear();
}

void frmPatient::Form_Load()
{
    // Clears the identity so that a previous export's patient does not carry over into this one.
    session_.patientName.clear();
    session_.patientFirstName.clear();
    session_.patientBirthDate.clear();
    session_.cancelled = false;
    // Re-arms the one automatic search for this showing.
    searched_ = false;
    if (!session_.user.patientBase.isEmpty()) {
        try {
            Pravena::Open(data1_, session_.user.patientBase);
        } catch (const zelto::VbError &) {
            // The search then finds nothing; the identity can still be typed.
        }
        // The frame is shown even if Open threw; data1_ then stays closed, and the search button
        // does nothing.
        SearchFrame->show();
    }
}

void frmPatient::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // The zero timer defers Form_Activate to the event loop, so it runs after showEvent has
    // returned and the window is up.
    QTimer::singleShot(0, this, [this] { Form_Activate(); });
}

void frmPatient::Form_Activate()
{
    // searched_ limits this to one search. A later showEvent, such as after a restore, neither
    // repeats it nor replaces the user's selection.
    if (!searched_ && !Text1[1]->text().isEmpty()) {
        searched_ = true;
        Command1_Click();
    }
}

void frmPatient::Command1_Click()
{
    // No open base, either because none is set or because Open failed: the click is ignored.
    if (!data1_.isOpen())
        return;
    try {
        // Selecting row 0 gives the grid a current index, so the import button works without a
        // click in the list.
        list_->setRows(Pravena::ListSearch(data1_, Text1[1]->text(), Text1[2]->text(), std::nullopt));
        if (list_->rowCount() > 0)
            TDBGrid1->selectRow(0);
    } catch (const zelto::VbError &) {
        // A failing search empties the list, so rows from an older search can no longer be
        // imported.
        list_->setRows({});
    }
}

void frmPatient::ButtonImporterFiche_Click()
{
    // An empty grid or no current cell gives no record.
    const std::optional<QSqlRecord> r =
        TDBGrid1->currentIndex().isValid() ? list_->record(TDBGrid1->currentIndex().row()) : std::nullopt;
    const QVariant numero = r ? r->value(QStringLiteral("Numero")) : QVariant();
    bool ok = false;
    const qint32 n = numero.toInt(&ok);
    // Beeps and stays open when there is no row, Numero is null, or Numero is not an integer (a
    // value of "abc" leaves ok false). The session is left untouched.
    if (!r || numero.isNull() || !ok) {
        QApplication::beep();
        return;
    }
    session_.patientName = r->value(QStringLiteral("Nom")).toString();
    session_.patientFirstName = r->value(QStringLiteral("Prenom")).toString();
    // The birth date goes through Pravena::FormatDay instead of a plain toString.
    session_.patientBirthDate = Pravena::FormatDay(r->value(QStringLiteral("Date de Naissance")));
    session_.patientNumero = n;
    // For example, Numero 1234 gives the caption "Pravena : 1234".
    session_.patientCaption = QStringLiteral("Pravena : ") + QString::number(n);
    accept();
}

void frmPatient::OKButton_Click()
{
    // Keys 6, 61 and 62 are the day, month and year boxes created in the constructor.
    const QString day = Text1[6]->text(), month = Text1[61]->text(), year = Text1[62]->text();
    const practice::IdentityProblem problem =
        practice::CheckIdentity(Text1[1]->text(), Text1[2]->text(), day, month, year);
    if (problem != practice::IdentityProblem::None) {
        msgBox(practice::ProblemMessage(problem), vbExclamation, QStringLiteral("ZeltoMail"), this);
        // Name problems focus box 1 and first-name problems box 2. Every other problem focuses the
        // day box 6.
        const int focus = problem == practice::IdentityProblem::Name        ? 1
                          : problem == practice::IdentityProblem::FirstName ? 2
                                                                            : 6;
        Text1[focus]->setFocus();
        return;
    }
    session_.patientName = Text1[1]->text();
    session_.patientFirstName = Text1[2]->text();
    // Joined as typed, with no padding: "05", "03", "1970" gives "05/03/1970".
    session_.patientBirthDate = day + QLatin1Char('/') + month + QLatin1Char('/') + year;
    accept();
}

void frmPatient::CancelButton_Click()
{
    reject();
}

void frmPatient::reject()
{
    // Every way out but OK and the import is a cancel: the export must not file the
    // message under an empty identity.
    session_.patientName = QStringLiteral("-");
    // The pseudo-patient "-", "Messages", "01/01/1901" is what the export receives on any cancel.
    session_.patientFirstName = QStringLiteral("Messages");
    session_.patientBirthDate = QStringLiteral("01/01/1901");
    // Also drops the number and caption that an earlier import may have set.
    session_.patientNumero = 0;
    session_.patientCaption.clear();
    session_.cancelled = true;
    // The base reject runs last, after the session fields are written, and closes with Rejected.
    QDialog::reject();
}
