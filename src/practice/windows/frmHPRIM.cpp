#include "practice/windows/frmHPRIM.h"

#include "common/misc/Wait.h"
#include "common/misc/TextRoom.h"
#include "common/smallwindows/Forms.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/error/VbError.h"
#include "practice/archive/Pravena.h"
#include "practice/hprim/HprimText.h"
#include "practice/windows/PatientForms.h"

#include <QAction>
#include <QDate>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSqlRecord>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

using namespace zelto::dialogs;
using practice::ExportSession;
using zelto::VbError;

namespace {

const QString CrLf = QStringLiteral("\r\n");

QString birthText(const QMap<int, QLineEdit *> &boxes)
{
    return boxes[6]->text() + QLatin1Char('/') + boxes[61]->text() + QLatin1Char('/') + boxes[62]->text();
}

} // namespace

void frmHPRIM::Run(ExportSession &session, int startLine, bool onlyWithoutPatient)
{
    frmHPRIM w(session);
    w.Tag = QString::number(startLine);
    w.Form_Load();
    if (w.closedWhileLoading())
        return;
    if (onlyWithoutPatient && session.patientNumero != 0)
        return;
    execDialog(&w);
}

bool frmHPRIM::Confirm(ExportSession &session, int startLine, const QString &notice, bool more)
{
    frmHPRIM w(session);
    w.Tag = QString::number(startLine);
    w.confirming_ = true;
    w.Form_Load();
    if (w.closedWhileLoading())
        return true;
    w.setWindowTitle(QStringLiteral("Entête HPRIM : confirmez le patient de ces lignes"));
    w.Notice->setText(notice);
    w.Notice->setWordWrap(true);
    w.cmdLeaveRest->setVisible(more);
    // Its exits close it; one that came back otherwise gave no patient for these lines.
    if (execDialog(&w) != QDialog::Accepted || w.result() != QDialog::Accepted)
        session.cancelled = true;
    return !w.restLeftOut_;
}

frmHPRIM::frmHPRIM(ExportSession &session)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      session_(session)
{
    setObjectName(QStringLiteral("frmHPRIM"));
    setWindowTitle(QStringLiteral("Entête HPRIM"));
    setModal(true);

    QPalette red;
    red.setColor(QPalette::Text, Qt::red);
    auto box = [this, &red](QWidget *parent, int index, int maxLength, bool isRed) {
        // Whenever a header box gets the focus its text is selected, so that typing replaces it.
        auto *e = new TextRoom::SelectingLineEdit(255, parent);
        e->setObjectName(QStringLiteral("Text1_%1").arg(index));
        if (maxLength > 0)
            e->setMaxLength(maxLength);
        if (isRed)
            e->setPalette(red);
        Text1.insert(index, e);
        return e;
    };
    auto label = [](QWidget *parent, const char *text) { return new QLabel(QString::fromUtf8(text), parent); };

    // The title and its notice on one line across the window: wrapped into the header's half,
    // the notice would take the height the boxes need at larger fonts.
    auto *titleRow = new QHBoxLayout;
    titleRow->addWidget(label(this, "Vérifiez l'entête HPRIM :"));
    Notice = label(this, "Seules les modifications des champs en rouge seront prises en compte.");
    Notice->setObjectName(QStringLiteral("Notice"));
    QPalette redText;
    redText.setColor(QPalette::WindowText, Qt::red);
    Notice->setPalette(redText);
    titleRow->addWidget(Notice, 1);

    // Left half: the header.
    auto *headerSide = new QWidget(this);
    auto *left = new QVBoxLayout(headerSide);
    left->setContentsMargins(0, 0, 0, 0);

    auto *patient = new QGroupBox(QStringLiteral("Patient : "), headerSide);
    auto *pg = new QGridLayout(patient);
    pg->addWidget(label(patient, "Code patient :"), 0, 0);
    pg->addWidget(box(patient, 0, 10, false), 0, 1, 1, 5);
    pg->addWidget(label(patient, "Nom :"), 1, 0);
    pg->addWidget(box(patient, 1, 0, true), 1, 1, 1, 5);
    pg->addWidget(label(patient, "Prénom :"), 2, 0);
    pg->addWidget(box(patient, 2, 0, true), 2, 1, 1, 5);
    pg->addWidget(label(patient, "Adresse :"), 3, 0);
    pg->addWidget(box(patient, 3, 0, false), 3, 1, 1, 5);
    pg->addWidget(box(patient, 4, 0, false), 4, 1, 1, 5);
    pg->addWidget(label(patient, "C. Postal;   Ville :"), 5, 0);
    pg->addWidget(box(patient, 5, 0, false), 5, 1);
    pg->addWidget(box(patient, 51, 0, false), 5, 2, 1, 4);
    pg->addWidget(label(patient, "Date Naissance :"), 6, 0);
    pg->addWidget(box(patient, 6, 2, true), 6, 1);
    pg->addWidget(label(patient, "/"), 6, 2);
    pg->addWidget(box(patient, 61, 2, true), 6, 3);
    pg->addWidget(label(patient, "/"), 6, 4);
    pg->addWidget(box(patient, 62, 4, true), 6, 5);
    pg->addWidget(label(patient, "N° Secu :"), 7, 0);
    pg->addWidget(box(patient, 7, 0, false), 7, 1, 1, 5);
    left->addWidget(patient);
    // The short boxes keep room for their whole value: "75011", "31", "12", "1962".
    TextRoom::FitToText(Text1[5], QStringLiteral("00000"));
    for (int day : {6, 61})
        TextRoom::FitToText(Text1[day], QStringLiteral("00"));
    TextRoom::FitToText(Text1[62], QStringLiteral("0000"));

    auto *file = new QGroupBox(QStringLiteral("Dossier : "), headerSide);
    auto *fg = new QGridLayout(file);
    fg->addWidget(label(file, "N° Dossier :"), 0, 0);
    fg->addWidget(box(file, 8, 0, false), 0, 1);
    fg->addWidget(label(file, "Date :"), 1, 0);
    fg->addWidget(box(file, 9, 0, false), 1, 1);
    left->addWidget(file);

    auto *parties = new QGroupBox(QStringLiteral("Expéditeur / Destinataire : "), headerSide);
    auto *eg = new QGridLayout(parties);
    eg->addWidget(label(parties, "Code expéditeur :"), 0, 0);
    eg->addWidget(box(parties, 10, 10, false), 0, 1);
    eg->addWidget(label(parties, "Nom expéditeur :"), 1, 0);
    eg->addWidget(box(parties, 101, 0, false), 1, 1);
    eg->addWidget(label(parties, "Code destinataire :"), 2, 0);
    eg->addWidget(box(parties, 11, 10, false), 2, 1);
    eg->addWidget(label(parties, "Nom destinataire :"), 3, 0);
    eg->addWidget(box(parties, 111, 0, false), 3, 1);
    left->addWidget(parties);
    left->addStretch();

    // Right half: the practice software's patients.
    PracticeFrame = new QWidget(this);
    PracticeFrame->setObjectName(QStringLiteral("PracticeFrame"));
    auto *right = new QVBoxLayout(PracticeFrame);
    right->setContentsMargins(0, 0, 0, 0);
    auto *baseRow = new QHBoxLayout;
    auto *title = label(PracticeFrame, "Pravena");
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    baseRow->addWidget(title);
    baseRow->addWidget(label(PracticeFrame, "Base:"));
    BasePravenPath = new QLabel(PracticeFrame);
    BasePravenPath->setObjectName(QStringLiteral("BasePravenPath"));
    baseRow->addWidget(BasePravenPath, 1);
    Command3 = new QToolButton(PracticeFrame);
    Command3->setObjectName(QStringLiteral("Command3"));
    Command3->setToolTip(QStringLiteral("Recherche automatique"));
    Command3->setText(QStringLiteral("..."));
    baseRow->addWidget(Command3);
    right->addLayout(baseRow);
    auto *searchRow = new QHBoxLayout;
    for (int i = 0; i < 2; ++i) {
        searchRow->addWidget(label(PracticeFrame, i == 0 ? "Nom :" : "Prénom :"));
        Text2[i] = new QLineEdit(PracticeFrame);
        Text2[i]->setObjectName(QStringLiteral("Text2_%1").arg(i));
        TextRoom::FitToText(Text2[i], QStringLiteral("DUPONT"));
        searchRow->addWidget(Text2[i]);
        connect(Text2[i], &QLineEdit::textChanged, this, [this] { Search(); });
    }
    right->addLayout(searchRow);
    TDBGrid1 = new QTableView(PracticeFrame);
    TDBGrid1->setObjectName(QStringLiteral("TDBGrid1"));
    list_ = new practice::PatientList(this);
    practice::setUpPatientGrid(TDBGrid1, list_);
    connect(TDBGrid1, &QTableView::activated, this, [this] { ButtonImporterFiche_Click(); });
    right->addWidget(TDBGrid1, 1);
    Picture1 = new QLabel(QStringLiteral("Recherche en cours..."), PracticeFrame);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->setAlignment(Qt::AlignCenter);
    Picture1->hide();
    right->addWidget(Picture1);

    PopUser = new QMenu(this);
    PopUser->setObjectName(QStringLiteral("PopUser"));
    addUserMenuItem(0, QStringLiteral("Choisir un utilisateur..."));
    connect(Command3, &QToolButton::clicked, this, [this] { PopUser->popup(QCursor::pos()); });

    // Buttons along the bottom.
    OKButton = Forms::Named("OKButton", new QPushButton("&Ok", this));
    Command1 = Forms::Named("Command1", new QPushButton("Importer tel quel", this));
    Command2 = Forms::Named("Command2", new QPushButton("Ne pas importer", this));
    ButtonCreerFiche = Forms::Named("ButtonCreerFiche", new QPushButton("Créer cette fiche dans Pravena", this));
    ButtonImporterFiche = Forms::Named(
        "ButtonImporterFiche", new QPushButton("Importer les résultats dans la fiche du patient sélectionné", this));
    CancelButton = Forms::Named("CancelButton", new QPushButton("Non", this));
    cmdLeaveRest = Forms::Named("cmdLeaveRest", new QPushButton("Écarter les passages restants", this));
    cmdLeaveRest->setToolTip(QStringLiteral("N'exporter ni ces lignes ni aucun des passages suivants dont le patient "
                                            "n'a pas pu être reconnu : l'avis d'exportation les nommera."));
    cmdLeaveRest->hide();
    Command1->hide();
    Command2->hide();
    ButtonCreerFiche->hide();
    CancelButton->hide();
    connect(OKButton, &QPushButton::clicked, this, &frmHPRIM::OKButton_Click);
    connect(Command1, &QPushButton::clicked, this, &frmHPRIM::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &frmHPRIM::Command2_Click);
    connect(ButtonCreerFiche, &QPushButton::clicked, this, &frmHPRIM::ButtonCreerFiche_Click);
    connect(ButtonImporterFiche, &QPushButton::clicked, this, &frmHPRIM::ButtonImporterFiche_Click);
    connect(CancelButton, &QPushButton::clicked, this, &frmHPRIM::CancelButton_Click);
    connect(cmdLeaveRest, &QPushButton::clicked, this, [this] {
        restLeftOut_ = true;
        Command2_Click();
    });

    auto *top = new QHBoxLayout;
    top->addWidget(headerSide);
    top->addWidget(PracticeFrame, 1);
    auto *bottom = new QHBoxLayout;
    for (QPushButton *b : {OKButton, ButtonCreerFiche, Command1, Command2, cmdLeaveRest, CancelButton})
        bottom->addWidget(b);
    bottom->addStretch();
    bottom->addWidget(ButtonImporterFiche);
    auto *all = new QVBoxLayout(this);
    all->addLayout(titleRow);
    all->addLayout(top, 1);
    all->addLayout(bottom);
    Forms::SetTwips(this, 0, 0, 12090, 6420);
}

void frmHPRIM::addUserMenuItem(int index, const QString &caption)
{
    if (mnuUser.contains(index))
        return;
    QAction *a = PopUser->addAction(caption);
    a->setObjectName(QStringLiteral("mnuUser_%1").arg(index));
    connect(a, &QAction::triggered, this, [this, index] { mnuUser_Click(index); });
    mnuUser.insert(index, a);
}

// Without a patient base open the window is its header half: nothing of the practice's
// side, whose list is not there to choose from.
void frmHPRIM::headerOnly()
{
    PracticeFrame->hide();
    ButtonImporterFiche->hide();
    Forms::SetTwips(this, 0, 0, 6045, 6420);
}

int frmHPRIM::headerStart() const
{
    return practice::LeadingNumber(Tag);
}

void frmHPRIM::closeNow()
{
    if (loading_)
        closedWhileLoading_ = true;
    else
        done(QDialog::Accepted);
}

void frmHPRIM::fillHeaderBoxes(const QStringList &l)
{
    Text1[0]->setText(l[0]);
    Text1[1]->setText(l[1].toUpper());
    Text1[2]->setText(l[2]);
    Text1[3]->setText(l[3]);
    Text1[4]->setText(l[4]);
    Text1[5]->setText(l[5].left(5));
    Text1[51]->setText(l[5].mid(6));
    // A birth date without its three parts leaves the boxes empty for the user to fill; one
    // written otherwise ("30121948", "1948-12-30") is read as the results' walk reads it.
    const QStringList born = l[6].split(QLatin1Char('/'));
    if (born.size() >= 3) {
        Text1[6]->setText(born[0]);
        Text1[61]->setText(born[1]);
        Text1[62]->setText(born[2]);
    } else if (const auto date = HprimText::ParseBirthDate(l[6])) {
        Text1[6]->setText(date->toString(QStringLiteral("dd")));
        Text1[61]->setText(date->toString(QStringLiteral("MM")));
        Text1[62]->setText(date->toString(QStringLiteral("yyyy")));
    }
    Text1[7]->setText(l[7]);
    Text1[8]->setText(l[8]);
    Text1[9]->setText(l[9]);
    Text1[10]->setText(l[10].left(10));
    Text1[101]->setText(l[10].mid(11));
    if (!l[11].isEmpty()) {
        Text1[11]->setText(l[11].left(10));
        Text1[111]->setText(l[11].mid(11));
    }
}

void frmHPRIM::Form_Load()
{
    loading_ = true;
    closedWhileLoading_ = false;
    session_.cancelled = false;
    session_.baseHeld = false;
    QString birthLine;
    try {
        if (!session_.hprimHeader.isEmpty()) {
            session_.hprimHeader.remove(QChar(10));
            QStringList local = session_.hprimHeader.split(QChar(13));
            if (local.size() - 1 < 12) {
                // Too short to be a header: the window opens as designed, with empty boxes
                // and no base opened.
                session_.hprimHeader.clear();
                headerOnly();
                Forms::SetArrow();
                loading_ = false;
                return;
            }
            birthLine = local[6];
            if (local[6].isEmpty())
                local[6] = QStringLiteral("//");
            if (local[9].isEmpty())
                local[9] = QDate::currentDate().toString(QStringLiteral("dd/MM/yy"));
            fillHeaderBoxes(local);
        }
        if (!session_.user.patientBase.isEmpty()) {
            BasePravenPath->setText(session_.user.patientBase);
            newerFormat_ = !session_.user.crBase.isEmpty();
            Pravena::Open(data1_, session_.user.patientBase);
            const auto born = practice::DateOf(Text1[6]->text(), Text1[61]->text(), Text1[62]->text());
            if (born) {
                const zelto::db::Rows exact = Pravena::ExactMatch(data1_, Text1[1]->text(), Text1[2]->text(), *born);
                bool ok = false;
                const qint32 numero = exact.size() == 1 ? exact[0].value(QStringLiteral("Numero")).toInt(&ok) : 0;
                if (ok && !confirming_) {
                    session_.patientNumero = numero;
                    Forms::SetArrow();
                    closeNow();
                    return;
                }
            } else if (!(confirming_ && Text1[1]->text().trimmed().isEmpty())) {
                // Without a birth date nobody can be matched: the user chooses, or gives up.
                // (Lines without a header of their own come with an empty patient to fill.)
                Forms::SetArrow();
                msgBox(QStringLiteral("La date de naissance de l'entête HPRIM (« %1 ») est vide ou n'est pas une date "
                                      "valide : le patient n'a pas pu être trouvé automatiquement.")
                               .arg(birthLine) +
                           CrLf + CrLf +
                           QStringLiteral("Choisissez-le dans la liste, ou corrigez sa date de naissance avant de "
                                          "créer sa fiche, ou cliquez sur « Ne pas importer »."),
                       vbExclamation, QStringLiteral("Entête HPRIM"));
            }
            setWindowTitle(QStringLiteral("Entête HPRIM : le patient ne semble pas présent dans votre base de données..."));
            OKButton->hide();
            ButtonCreerFiche->show();
            Command1->show();
            Command2->show();
            Text2[0]->setText(Text1[1]->text().left(3));
            Text2[1]->setText(Text1[2]->text().left(1));
        } else {
            headerOnly();
        }
    } catch (const VbError &e) {
        Forms::SetArrow();
        if ((e.number() == zelto::vberr::JetFileInUse || e.number() == 3050) && !session_.importing) {
            msgBox(QStringLiteral("Vous disposer d'une ancienne version de Pravena. ") + CrLf +
                       QStringLiteral("Il est nécessaire de fermer cette version avant d'exporter votre message. ") + CrLf +
                       QStringLiteral("(La dernière mise à jour de Pravena corrige ce problème)") + CrLf + CrLf +
                       QStringLiteral("Fermez Pravena et recommencez l'exportation.") + CrLf,
                   vbInformation | vbOKOnly, QStringLiteral("Version de Pravena"));
        }
        if (e.number() == zelto::vberr::JetFileInUse || e.number() == 3050)
            session_.baseHeld = true;
        closeNow();
        return;
    }
    for (int i = 1; i < session_.users.size(); ++i) {
        const QString name = practice::userField(session_.users, i, 0);
        if (!name.isEmpty() && !practice::userField(session_.users, i, 3).isEmpty())
            addUserMenuItem(i, name);
    }
    Forms::SetArrow();
    loading_ = false;
}

void frmHPRIM::Search()
{
    if (!data1_.isOpen())
        return;
    Forms::SetHourglass();
    Picture1->show();
    Wait::PumpEvents(10);
    const auto born = practice::DateOf(Text1[6]->text(), Text1[61]->text(), Text1[62]->text());
    try {
        list_->setRows(Pravena::ListSearch(data1_, Text2[0]->text(), Text2[1]->text(), born));
    } catch (const VbError &) {
        // A search the base refuses leaves the list as it was.
    }
    const zelto::db::Rows &records = list_->records();
    if (!records.isEmpty()) {
        const QString n = Text2[0]->text().left(1), p = Text2[1]->text().left(1);
        auto bornThatDay = [&](const QSqlRecord &r) {
            return born && Pravena::StoredDay(r.value(QStringLiteral("Date de Naissance"))) == *born;
        };
        auto first = [&](auto matches) {
            for (int i = 0; i < records.size(); ++i)
                if (matches(records[i]))
                    return i;
            return -1;
        };
        int row = first([&](const QSqlRecord &r) {
            return Pravena::MatchesPrefix(r.value(QStringLiteral("Nom")), n) &&
                   Pravena::MatchesPrefix(r.value(QStringLiteral("Prenom")), p) && bornThatDay(r);
        });
        if (row < 0)
            row = first([&](const QSqlRecord &r) {
                return Pravena::MatchesPrefix(r.value(QStringLiteral("Nom")), n) && bornThatDay(r);
            });
        if (row < 0)
            row = first(bornThatDay);
        TDBGrid1->selectRow(row < 0 ? 0 : row);
    }
    Picture1->hide();
    Forms::SetArrow();
}

void frmHPRIM::mnuUser_Click(int index)
{
    if (index == 0)
        return;
    session_.user = practice::userAt(session_.users, index);
    try {
        Pravena::Open(data1_, session_.user.patientBase);
    } catch (const VbError &) {
        data1_.close();
        list_->setRows({});
    }
    BasePravenPath->setText(session_.user.patientBase);
    session_.owner = session_.user.name;
    Search();
}

void frmHPRIM::Command2_Click()
{
    session_.cancelled = true;
    CancelButton_Click();
}

void frmHPRIM::reject()
{
    Command2_Click();
}

void frmHPRIM::CancelButton_Click()
{
    session_.hprimHeader.clear();
    closeNow();
}

void frmHPRIM::Command1_Click()
{
    OKButton_Click();
}

bool frmHPRIM::canWriteIdentity() const
{
    if (session_.useHeaderFields)
        return true;
    const int start = headerStart();
    if (session_.lines && start + 6 < session_.lines->size())
        return true;
    msgBox(QStringLiteral("L'entête de ce résultat ne se trouve plus dans le texte exporté."), vbExclamation,
           QStringLiteral("ZeltoMail"));
    return false;
}

void frmHPRIM::writeIdentity(const QString *line0, const QString &name, const QString &firstName, const QString &born)
{
    // A result without a header of its own takes its header from the fields: its own
    // lines there are body lines and stay as they are.
    QStringList &target = session_.useHeaderFields ? session_.headerFields : *session_.lines;
    const int start = session_.useHeaderFields ? 0 : headerStart();
    if (line0)
        target[start] = *line0;
    target[start + 1] = name;
    target[start + 2] = firstName;
    target[start + 6] = born;
}

bool frmHPRIM::identityTyped()
{
    const practice::IdentityProblem problem = practice::CheckIdentity(
        Text1[1]->text(), Text1[2]->text(), Text1[6]->text(), Text1[61]->text(), Text1[62]->text());
    if (problem == practice::IdentityProblem::None)
        return true;
    msgBox(practice::ProblemMessage(problem), vbExclamation, QStringLiteral("ZeltoMail"));
    Text1[problem == practice::IdentityProblem::Name ? 1 : problem == practice::IdentityProblem::FirstName ? 2 : 6]
        ->setFocus();
    return false;
}

void frmHPRIM::OKButton_Click()
{
    if (!identityTyped())
        return;
    if (!canWriteIdentity())
        return;
    writeIdentity(nullptr, Text1[1]->text(), Text1[2]->text(), birthText(Text1));
    closeNow();
}

void frmHPRIM::ButtonCreerFiche_Click()
{
    if (!identityTyped())
        return;
    const QString question =
        QStringLiteral("Êtes vous sur de vouloir créer dans votre base de données de Pravena, la fiche du patient : ") +
        CrLf + CrLf + Text1[2]->text() + QLatin1Char(' ') + Text1[1]->text() + QStringLiteral(" né(e) le ") +
        birthText(Text1) + QStringLiteral(" ? ") + CrLf + CrLf +
        QStringLiteral("Il sera ensuite possible d'intégrer le message directement dans cette fiche.");
    if (msgBox(question, vbQuestion | vbYesNo, QStringLiteral("Créer une fiche dans Pravena...")) != vbYes)
        return;
    if (!canWriteIdentity())
        return;
    qint32 numero = 0;
    try {
        numero = Pravena::CreatePatient(
            data1_, newerFormat_,
            {Text1[1]->text(), Text1[2]->text(),
             practice::DateOf(Text1[6]->text(), Text1[61]->text(), Text1[62]->text()).value_or(QDate()),
             Text1[3]->text(), Text1[4]->text(), Text1[5]->text(), Text1[51]->text()});
    } catch (const VbError &e) {
        msgBox(QStringLiteral("La fiche n'a pas pu être créée dans Pravena.") + CrLf + e.description(), vbExclamation,
               QStringLiteral("Créer une fiche dans Pravena..."));
        return;
    }
    const QString line0 = QStringLiteral("Pravena : ") + QString::number(numero);
    writeIdentity(&line0, Text1[1]->text(), Text1[2]->text(), birthText(Text1));
    session_.patientNumero = numero;
    closeNow();
}

void frmHPRIM::ButtonImporterFiche_Click()
{
    const QModelIndex current = TDBGrid1->currentIndex();
    const std::optional<QSqlRecord> r = current.isValid() ? list_->record(current.row()) : std::nullopt;
    bool ok = false;
    const qint32 numero = r ? r->value(QStringLiteral("Numero")).toInt(&ok) : 0;
    if (!r || !ok || r->value(QStringLiteral("Numero")).isNull() || r->value(QStringLiteral("Nom")).isNull() ||
        r->value(QStringLiteral("Prenom")).isNull() || Pravena::FormatDay(r->value(QStringLiteral("Date de Naissance"))).isEmpty()) {
        msgBox(QStringLiteral("Veuillez sélectionner dans la liste un patient dont la fiche est complète."), vbExclamation,
               QStringLiteral("ZeltoMail"));
        return;
    }
    if (!canWriteIdentity())
        return;
    const QString line0 = QStringLiteral("Pravena : ") + QString::number(numero);
    writeIdentity(&line0, r->value(QStringLiteral("Nom")).toString(), r->value(QStringLiteral("Prenom")).toString(),
                  Pravena::FormatDay(r->value(QStringLiteral("Date de Naissance"))));
    session_.patientNumero = numero;
    closeNow();
}
