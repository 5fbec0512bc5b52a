#include "apps/sendmail/frmHPRIM.h"
#include "practice/hprim/PatientIdentity.h"

#include "apps/sendmail/frmMail.h"
#include "apps/sendmail/SendMailGlobals.h"
#include "common/misc/API.h"
#include "common/misc/Globals.h"
#include "platform/dialogs/Dialogs.h"

#include <QCloseEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace sendmail {

namespace {

// Set by SetToday; while it is invalid (the default), Today gives the real day.
QDate fixedToday;

const QString EmptyCode = QStringLiteral(".         ");

// Left-aligned in `width` places, blanks added on the right; a longer text is kept whole.
QString leftAligned(const QString &text, int width)
{
    // Example: 750 in 5 places gives 750 and two blanks. Form_Load reads the same columns back
    // with left(5) and mid(6).
    return text.size() >= width ? text : text + QString(width - text.size(), QLatin1Char(' '));
}


// day/month/year as typed is a date (two-digit years count).
bool isDate(const QString &day, const QString &month, const QString &year)
{
    bool okD = false, okM = false, okY = false;
    const int d = day.trimmed().toInt(&okD), m = month.trimmed().toInt(&okM);
    int y = year.trimmed().toInt(&okY);
    if (!okD || !okM || !okY || year.trimmed().size() > 4)
        return false;
    // One- and two-digit years are placed in a century: 14 gives 2014 and 45 gives 1945. QDate
    // then rejects a date such as 31/02 or a month 13.
    if (year.trimmed().size() <= 2)
        y += y < 30 ? 2000 : 1900;
    return QDate(y, m, d).isValid();
}

QLabel *caption(const QString &text, QWidget *parent, bool required = false)
{
    auto *l = new QLabel(text, parent);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (required)
        l->setStyleSheet(QStringLiteral("color: red"));
    return l;
}

} // namespace

QDate frmHPRIM::Today()
{
    return fixedToday.isValid() ? fixedToday : QDate::currentDate();
}

void frmHPRIM::SetToday(const QDate &day)
{
    fixedToday = day;
}

int frmHPRIM::Show(QWidget *owner)
{
    auto *w = new frmHPRIM(owner);
    w->Form_Load();
    const int result = zelto::dialogs::execDialog(w);
    delete w;
    return result;
}

QLineEdit *frmHPRIM::addBox(int index, int maxLength)
{
    auto *box = new QLineEdit(this);
    box->setObjectName(QStringLiteral("Text1_%1").arg(index));
    if (maxLength > 0)
        box->setMaxLength(maxLength);
    box->installEventFilter(this);
    // Boxes are keyed by number, so a header line and its boxes share that number. Each box gets
    // this window's filter, which selects its text on focus.
    text1_.insert(index, box);
    return box;
}

frmHPRIM::frmHPRIM(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("frmHPRIM"));
    setWindowTitle(QStringLiteral("Entête HPRIM"));
    setModal(true);

    auto *layout = new QVBoxLayout(this);
    auto *question = new QLabel(QStringLiteral("Voulez-vous saisir une entête Hprim ?"), this);
    question->setObjectName(QStringLiteral("Label1"));
    QFont bold = question->font();
    bold.setBold(true);
    question->setFont(bold);
    layout->addWidget(question);

    // Box 0, the patient code, holds at most 10 characters; 6 and 61 take two digits and 62 takes
    // four, for day, month and year.
    for (int i : {0, 1, 2, 3, 4, 5, 7, 8, 9, 11})
        addBox(i, i == 0 ? 10 : 0);
    addBox(51);
    addBox(6, 2);
    addBox(61, 2);
    addBox(62, 4);
    addBox(91, 2);
    addBox(92, 4);
    addBox(10, 10);
    addBox(101);
    addBox(111);
    // Codes 10 and 11 are limited to 10 characters, the column width that Form_Load's left(10) and
    // mid(11) read back.
    text1_[11]->setMaxLength(10);
    // Red text marks the required boxes: names, birth date, sender name and recipient name.
    for (int i : {1, 2, 6, 61, 62, 101, 111})
        text1_[i]->setStyleSheet(QStringLiteral("color: red"));

    auto *patient = new QGroupBox(QStringLiteral("Patient : "), this);
    patient->setObjectName(QStringLiteral("Frame1"));
    auto *pg = new QGridLayout(patient);
    pg->addWidget(caption(QStringLiteral("Code patient :"), patient), 0, 0);
    pg->addWidget(text1_[0], 0, 1);
    pg->addWidget(caption(QStringLiteral("Nom :"), patient, true), 1, 0);
    pg->addWidget(text1_[1], 1, 1, 1, 3);
    pg->addWidget(caption(QStringLiteral("Prénom :"), patient, true), 2, 0);
    pg->addWidget(text1_[2], 2, 1, 1, 3);
    pg->addWidget(caption(QStringLiteral("Adresse :"), patient), 3, 0);
    pg->addWidget(text1_[3], 3, 1, 1, 3);
    pg->addWidget(text1_[4], 4, 1, 1, 3);
    pg->addWidget(caption(QStringLiteral("C. Postal;   Ville :"), patient), 5, 0);
    pg->addWidget(text1_[5], 5, 1);
    pg->addWidget(text1_[51], 5, 2, 1, 2);
    pg->addWidget(caption(QStringLiteral("Date Naissance :"), patient, true), 6, 0);
    pg->addWidget(text1_[6], 6, 1);
    pg->addWidget(text1_[61], 6, 2);
    pg->addWidget(text1_[62], 6, 3);
    pg->addWidget(caption(QStringLiteral("N° Secu :"), patient), 7, 0);
    pg->addWidget(text1_[7], 7, 1, 1, 3);
    layout->addWidget(patient);

    auto *file = new QGroupBox(QStringLiteral("Dossier : "), this);
    file->setObjectName(QStringLiteral("Frame2"));
    auto *fg = new QGridLayout(file);
    fg->addWidget(caption(QStringLiteral("N° Dossier :"), file), 0, 0);
    fg->addWidget(text1_[8], 0, 1, 1, 3);
    fg->addWidget(caption(QStringLiteral("Date :"), file), 1, 0);
    fg->addWidget(text1_[9], 1, 1);
    fg->addWidget(text1_[91], 1, 2);
    fg->addWidget(text1_[92], 1, 3);
    layout->addWidget(file);

    auto *parties = new QGroupBox(QStringLiteral("Expéditeur / Destinataire : "), this);
    parties->setObjectName(QStringLiteral("Frame3"));
    auto *eg = new QGridLayout(parties);
    eg->addWidget(caption(QStringLiteral("Code expéditeur :"), parties), 0, 0);
    eg->addWidget(text1_[10], 0, 1);
    eg->addWidget(caption(QStringLiteral("Nom expéditeur :"), parties, true), 1, 0);
    eg->addWidget(text1_[101], 1, 1);
    eg->addWidget(caption(QStringLiteral("Code destinataire :"), parties), 2, 0);
    eg->addWidget(text1_[11], 2, 1);
    eg->addWidget(caption(QStringLiteral("Nom destinataire :"), parties, true), 3, 0);
    eg->addWidget(text1_[111], 3, 1);
    layout->addWidget(parties);

    auto *note = new QLabel(QStringLiteral("Si Oui, les champs en rouge doivent obligatoirement êtres remplis"), this);
    note->setObjectName(QStringLiteral("Label2"));
    note->setStyleSheet(QStringLiteral("color: red"));
    layout->addWidget(note);

    auto *buttons = new QHBoxLayout;
    cmdNon = new QPushButton(QStringLiteral("Non"), this);
    cmdNon->setObjectName(QStringLiteral("cmdNon"));
    cmdNon->setAutoDefault(false);
    cmdOui = new QPushButton(QStringLiteral("&Oui"), this);
    cmdOui->setObjectName(QStringLiteral("cmdOui"));
    cmdOui->setAutoDefault(false);
    buttons->addStretch();
    buttons->addWidget(cmdNon);
    buttons->addWidget(cmdOui);
    layout->addLayout(buttons);
    connect(cmdOui, &QPushButton::clicked, this, &frmHPRIM::cmdOui_Click);
    connect(cmdNon, &QPushButton::clicked, this, &frmHPRIM::cmdNon_Click);
}

void frmHPRIM::Form_Load()
{
    // The composing window may be topmost for the practice software: let this one in front.
    if (KeepOnTop && frmMail::isLoaded())
        API::SetNotTopMost(&frmMail::instance());

    if (!HprimHeader.isEmpty()) {
        // Header lines end in CR LF, so dropping LF and splitting on CR gives one entry per line,
        // plus an empty one after the last.
        HprimHeader.remove(QLatin1Char('\n'));
        const QStringList lines = HprimHeader.split(QLatin1Char('\r'));
        // A header shorter than twelve lines fills what it has; the rest stays empty.
        auto line = [&lines](int i) { return lines.value(i); };
        for (int i : {0, 1, 2, 3, 4, 7, 8})
            text1_[i]->setText(line(i));
        text1_[5]->setText(line(5).left(5));
        text1_[51]->setText(line(5).mid(6));
        // An empty birth line is read as "//", which splits into three empty parts, so all three
        // boxes are cleared.
        const QStringList birth = (line(6).isEmpty() ? QStringLiteral("//") : line(6)).split(QLatin1Char('/'));
        text1_[6]->setText(birth.value(0));
        text1_[61]->setText(birth.value(1));
        text1_[62]->setText(birth.value(2));
        // A stored header with no date gets today's date with a four-digit year; a new header,
        // below, gets a two-digit year.
        const QString date = line(9).isEmpty() ? Today().toString(QStringLiteral("dd/MM/yyyy")) : line(9);
        const QStringList d = date.split(QLatin1Char('/'));
        text1_[9]->setText(d.value(0));
        text1_[91]->setText(d.value(1));
        text1_[92]->setText(d.value(2));
        if (line(10).isEmpty()) {
            text1_[10]->setText(EmptyCode);
            text1_[101]->setText(ApicryptUserId);
        } else {
            text1_[10]->setText(line(10).left(10));
            text1_[101]->setText(line(10).mid(11));
        }
        if (line(11).isEmpty()) {
            text1_[11]->setText(EmptyCode);
            text1_[111]->setText(HprimRecipientName);
        } else {
            text1_[11]->setText(line(11).left(10));
            text1_[111]->setText(line(11).mid(11));
        }
    } else {
        const QStringList d = Today().toString(QStringLiteral("dd/MM/yy")).split(QLatin1Char('/'));
        text1_[9]->setText(d.value(0));
        text1_[91]->setText(d.value(1));
        text1_[92]->setText(d.value(2));
        text1_[10]->setText(EmptyCode);
        text1_[101]->setText(ApicryptUserId);
        text1_[11]->setText(EmptyCode);
        text1_[111]->setText(HprimRecipientName);
    }
}

void frmHPRIM::cmdOui_Click()
{
    struct Check {
        bool ok;
        const char *message;
        int focus;
    };
    auto filled = [this](int i) { return !text1_[i]->text().isEmpty(); };
    // The identity is checked as the practice's patient windows check it: 31/02 is no date.
    const practice::IdentityProblem problem = practice::CheckIdentity(
        text1_[1]->text(), text1_[2]->text(), text1_[6]->text(), text1_[61]->text(), text1_[62]->text());
    // Checks run in order and stop at the first failure, which shows its message and focuses its
    // box. An identity problem focuses the name, first name or birth-day box; after it come the
    // sender name and the recipient name.
    const Check checks[] = {
        {problem == practice::IdentityProblem::None, nullptr,
         problem == practice::IdentityProblem::Name        ? 1
         : problem == practice::IdentityProblem::FirstName ? 2
                                                           : 6},
        {filled(101), "Veuillez saisir le nom de l'expéditeur", 101},
        {filled(111), "Veuillez saisir le nom du destinataire", 111},
    };
    for (const Check &c : checks) {
        if (c.ok)
            continue;
        // Identity failures carry no text of their own and show the message from
        // practice::ProblemMessage.
        zelto::dialogs::msgBox(c.message ? QString::fromUtf8(c.message) : practice::ProblemMessage(problem),
                               zelto::dialogs::vbExclamation, QStringLiteral("ZeltoMail"), this);
        text1_[c.focus]->setFocus();
        return;
    }
    if (text1_[10]->text().isEmpty())
        text1_[10]->setText(EmptyCode);
    if (text1_[11]->text().isEmpty())
        text1_[11]->setText(EmptyCode);

    auto t = [this](int i) { return text1_[i]->text(); };
    // Date boxes that do not form a valid date are replaced by today's date rather than refused. A
    // valid date is kept as typed, including a two-digit year.
    const QString date = isDate(t(9), t(91), t(92))
                             ? t(9) + QLatin1Char('/') + t(91) + QLatin1Char('/') + t(92)
                             : Today().toString(QStringLiteral("dd/MM/yyyy"));
    const QStringList lines = {
        t(0),
        t(1),
        t(2),
        t(3),
        t(4),
        leftAligned(t(5), 5) + QLatin1Char(' ') + t(51),
        t(6) + QLatin1Char('/') + t(61) + QLatin1Char('/') + t(62),
        t(7),
        t(8),
        date,
        leftAligned(t(10), 10) + QLatin1Char(' ') + t(101),
        leftAligned(t(11), 10) + QLatin1Char(' ') + t(111),
    };
    HprimHeader.clear();
    for (const QString &l : lines)
        HprimHeader += l + QStringLiteral("\r\n");
    // Set before accept so that closeEvent lets the window go.
    closing_ = true;
    accept();
}

void frmHPRIM::cmdNon_Click()
{
    HprimHeader.clear();
    closing_ = true;
    // Calls QDialog::reject directly, because this class's own reject calls back into
    // cmdNon_Click.
    QDialog::reject();
}

void frmHPRIM::reject()
{
    // Escape is "Non".
    cmdNon_Click();
}

void frmHPRIM::closeEvent(QCloseEvent *e)
{
    // Only the two buttons close the window.
    if (closing_)
        e->accept();
    else
        e->ignore();
}

bool frmHPRIM::eventFilter(QObject *watched, QEvent *e)
{
    if (e->type() == QEvent::FocusIn)
        if (auto *box = qobject_cast<QLineEdit *>(watched))
            QTimer::singleShot(0, box, &QLineEdit::selectAll);
    return QDialog::eventFilter(watched, e);
}

} // namespace sendmail
