#include "apps/sendmail/frmSelectEmail.h"

#include "apps/sendmail/SendMailGlobals.h"
#include "apps/sendmail/WholeLine.h"
#include "apps/sendmail/frmMail.h"
#include "apps/sendmail/modLDAP.h"
#include "common/misc/AddressBookPath.h"
#include "common/misc/TextRoom.h"
#include "common/misc/Wait.h"
#include "common/procedures/ProgramProcedures.h"
#include "platform/db/JetText.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/error/VbError.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>

namespace {

const QString CrLf = QStringLiteral("\r\n");

QString likePrefix(const QString &text)
{
    return zelto::db::likeLiteral(text) + u'%';
}

QTableWidget *makeGrid(QWidget *parent, const char *name, const QStringList &headings)
{
    auto *g = new QTableWidget(parent);
    g->setObjectName(QLatin1String(name));
    g->setColumnCount(int(headings.size()));
    g->setHorizontalHeaderLabels(headings);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->verticalHeader()->hide();
    g->horizontalHeader()->setStretchLastSection(true);
    return g;
}

} // namespace

int frmSelectEmail::Show(RecipientCombo *to, WholeLine *cc, QWidget *owner)
{
    auto *w = new frmSelectEmail(to, cc, owner);
    w->Form_Load();
    const int result = zelto::dialogs::execDialog(w);
    delete w;
    return result;
}

QString frmSelectEmail::AddressBookPath()
{
    return ::AddressBookPath::BookInUse();
}

frmSelectEmail::frmSelectEmail(RecipientCombo *to, WholeLine *cc, QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , to_(to)
    , cc_(cc)
{
    setObjectName(QStringLiteral("frmSelectEmail"));
    setWindowTitle(QStringLiteral("Sélectionner vos correspondants"));
    setModal(true);
    auto *layout = new QGridLayout(this);

    auto *searchLabel = new QLabel(QStringLiteral("Rechercher :"), this);
    Rechercher = new QLineEdit(this);
    Rechercher->setObjectName(QStringLiteral("Rechercher"));
    Command3 = new QToolButton(this);
    Command3->setObjectName(QStringLiteral("Command3"));
    Command3->setToolTip(QStringLiteral("Consulter l'annuaire LDAP Apicrypt"));
    Command3->setText(QStringLiteral("LDAP"));
    Command3->hide();
    layout->addWidget(searchLabel, 0, 0);
    layout->addWidget(Rechercher, 0, 1);
    layout->addWidget(Command3, 0, 2);

    TDBGrid1 = makeGrid(this, "TDBGrid1", {QStringLiteral("Nom"), QStringLiteral("Prénom"), QStringLiteral("Email")});
    TDBGrid1->setSelectionMode(QAbstractItemView::MultiSelection);
    TextRoom::KeepColumnsInView(TDBGrid1);
    TDBGrid2 = makeGrid(this, "TDBGrid2", {QStringLiteral("Nom Prénom"), QStringLiteral("Ville"),
                                            QStringLiteral("Spécialité"), QStringLiteral("Email")});
    TDBGrid2->setSelectionMode(QAbstractItemView::SingleSelection);
    TDBGrid2->hide();
    PicLADPSearch = new QLabel(QStringLiteral("Recherche dans l'annuaire LDAP Apicrypt en cours....."), this);
    PicLADPSearch->setObjectName(QStringLiteral("PicLADPSearch"));
    PicLADPSearch->hide();
    layout->addWidget(TDBGrid1, 1, 0, 4, 2);
    layout->addWidget(TDBGrid2, 1, 0, 4, 2);
    layout->addWidget(PicLADPSearch, 1, 0, 1, 2);

    Command1 = new QPushButton(QStringLiteral("->"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    auto *destLabel = new QLabel(QStringLiteral("Destinataire :"), this);
    Dest = new QLineEdit(this);
    Dest->setObjectName(QStringLiteral("Dest"));
    CC = new QPushButton(QStringLiteral("CC->"), this);
    CC->setObjectName(QStringLiteral("CC"));
    TextCC = new QPlainTextEdit(this);
    TextCC->setObjectName(QStringLiteral("TextCC"));
    TextCC->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(Command1, 1, 2);
    layout->addWidget(destLabel, 1, 3);
    layout->addWidget(Dest, 1, 4);
    layout->addWidget(CC, 2, 2);
    layout->addWidget(TextCC, 2, 3, 3, 2);
    // The contacts' grid, with its three columns, takes the larger share of the width.
    layout->setColumnStretch(1, 3);
    layout->setColumnStretch(4, 2);

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    CancelButton = new QPushButton(QStringLiteral("Annuler"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    for (QPushButton *b : {Command1, CC, OKButton, CancelButton})
        b->setAutoDefault(false);
    layout->addWidget(OKButton, 5, 3);
    layout->addWidget(CancelButton, 5, 4);

    connect(TDBGrid1, &QTableWidget::cellDoubleClicked, this, [this] { TDBGrid1_DblClick(); });
    connect(TDBGrid2, &QTableWidget::cellDoubleClicked, this, [this] { TDBGrid2_Pick(); });
    connect(TDBGrid2->horizontalHeader(), &QHeaderView::sectionClicked, this, &frmSelectEmail::TDBGrid2_HeadClick);
    connect(Command1, &QPushButton::clicked, this, &frmSelectEmail::Command1_Click);
    connect(CC, &QPushButton::clicked, this, &frmSelectEmail::CC_Click);
    connect(Command3, &QToolButton::clicked, this, &frmSelectEmail::Command3_Click);
    connect(OKButton, &QPushButton::clicked, this, &frmSelectEmail::OKButton_Click);
    connect(CancelButton, &QPushButton::clicked, this, &frmSelectEmail::CancelButton_Click);
    connect(Rechercher, &QLineEdit::textChanged, this, &frmSelectEmail::Rechercher_Change);
    connect(TextCC, &QPlainTextEdit::textChanged, this, [this] {
        if (!tidying_ && TextCC->toPlainText().contains(QLatin1String("\n\n")))
            tidyCc();
    });
    TDBGrid2->installEventFilter(this);
}

QString frmSelectEmail::ccText() const
{
    QString t = TextCC->toPlainText();
    t.replace(QLatin1Char('\n'), CrLf);
    return t;
}

void frmSelectEmail::setCcText(const QString &text)
{
    QString t = text;
    t.replace(CrLf, QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const bool was = tidying_;
    tidying_ = true;
    TextCC->setPlainText(t);
    tidying_ = was;
}

void frmSelectEmail::Form_Load()
{
    Dest->setText(to_ ? to_->wholeText() : QString());
    QString cc = cc_ ? cc_->wholeText() : QString();
    cc.replace(QLatin1Char(';'), CrLf);
    setCcText(cc);
    try {
        book_.open(AddressBookPath());
        const zelto::db::Rows rows =
            book_.query(QStringLiteral("SELECT LastName, FirstName, Email FROM tblPhoneBook ORDER BY rowid"));
        TDBGrid1->setRowCount(int(rows.size()));
        for (int r = 0; r < rows.size(); ++r)
            for (int c = 0; c < 3; ++c)
                TDBGrid1->setItem(r, c, new QTableWidgetItem(rows[r].value(c).toString()));
        if (!rows.isEmpty())
            TDBGrid1->setCurrentCell(0, 0, QItemSelectionModel::NoUpdate);
    } catch (const zelto::VbError &) {
        // No address book: the directory and typing remain.
    }
    book_.close();
}

QString frmSelectEmail::email(int row) const
{
    const QTableWidgetItem *item = row >= 0 ? TDBGrid1->item(row, 2) : nullptr;
    return item ? item->text() : QString();
}

void frmSelectEmail::tidyCc()
{
    QString t = ccText();
    if (t.startsWith(CrLf))
        t.remove(0, 2);
    while (t.contains(CrLf + CrLf))
        t.replace(CrLf + CrLf, CrLf);
    setCcText(t);
    QTextCursor end = TextCC->textCursor();
    end.movePosition(QTextCursor::End);
    TextCC->setTextCursor(end);
}

void frmSelectEmail::toggle(const QString &address, bool singlePick)
{
    if (address.trimmed().isEmpty())
        return; // a contact without an address adds nothing
    if (Dest->text().isEmpty() && singlePick) {
        Dest->setText(address);
        return;
    }
    // Whole addresses, without regard to case: "dupont@x.fr" is not in "jean.dupont@x.fr".
    QStringList lines = ccText().split(CrLf);
    if (ContainsAddress(Dest->text().split(u';'), address) || ContainsAddress(lines, address)) {
        lines.removeIf([&address](const QString &line) { return ContainsAddress({line}, address); });
        setCcText(lines.join(CrLf));
    } else {
        const QString cc = ccText();
        setCcText(cc.isEmpty() ? address : cc + CrLf + address);
    }
}

void frmSelectEmail::TDBGrid1_DblClick()
{
    const QModelIndexList selected = TDBGrid1->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return;
    if (selected.size() == 1 && Dest->text().isEmpty()) {
        Dest->setText(email(TDBGrid1->currentRow()));
    } else {
        for (const QModelIndex &i : selected)
            toggle(email(i.row()), false);
    }
    tidyCc();
    TDBGrid1->clearSelection();
}

void frmSelectEmail::CC_Click()
{
    const QModelIndexList selected = TDBGrid1->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return;
    for (const QModelIndex &i : selected)
        toggle(email(i.row()), false);
    tidyCc();
    TDBGrid1->clearSelection();
}

void frmSelectEmail::Command1_Click()
{
    Dest->setText(email(TDBGrid1->currentRow()));
}

void frmSelectEmail::TDBGrid2_Pick()
{
    const int row = TDBGrid2->currentRow();
    const QTableWidgetItem *item = row >= 0 ? TDBGrid2->item(row, 3) : nullptr;
    toggle(item ? item->text() : QString(), true);
    tidyCc();
    TDBGrid2->hide();
    Rechercher->setFocus();
    Rechercher->end(false);
}

void frmSelectEmail::TDBGrid2_HeadClick(int column)
{
    modLDAP::LdapResults().Sort(column);
    modLDAP::ShowLdapResults(TDBGrid2);
}

void frmSelectEmail::searchDirectory(int pumpsBefore)
{
    modLDAP::SearchIntoGrid(Rechercher, PicLADPSearch, TDBGrid2, pumpsBefore);
}

void frmSelectEmail::Rechercher_Change()
{
    const QString text = Rechercher->text();
    const bool longEnough = text.size() >= 4 && ApicryptInstalled;
    Command3->setVisible(longEnough);
    if (!longEnough)
        TDBGrid2->hide();
    if (TDBGrid2->isHidden()) {
        const QString pattern = likePrefix(text);
        for (int r = 0; r < TDBGrid1->rowCount(); ++r) {
            const QTableWidgetItem *item = TDBGrid1->item(r, 0);
            if (zelto::db::likeMatch(pattern, item ? item->text() : QString(), U'\\')) {
                TDBGrid1->setCurrentCell(r, 0, QItemSelectionModel::NoUpdate);
                break;
            }
        }
    } else {
        searchDirectory(5);
    }
    PicLADPSearch->hide();
    Rechercher->setFocus();
    Rechercher->end(false);
}

void frmSelectEmail::Command3_Click()
{
    if (!TDBGrid2->isHidden())
        TDBGrid2->hide();
    else
        searchDirectory(20);
    Rechercher->setReadOnly(false);
    Rechercher->setFocus();
    Wait::PumpEvents(5);
    Rechercher->end(false);
}

void frmSelectEmail::OKButton_Click()
{
    if (!Dest->text().isEmpty() && to_)
        to_->setWholeText(Dest->text());
    QString cc = ccText();
    if (!cc.isEmpty() && cc_) {
        cc.remove(QLatin1Char('\n'));
        cc.replace(QLatin1Char('\r'), QLatin1Char(';'));
        while (cc.contains(QLatin1String(";;")))
            cc.replace(QLatin1String(";;"), QLatin1String(";"));
        cc_->setWholeText(cc);
    }
    accept();
}

void frmSelectEmail::CancelButton_Click()
{
    reject();
}

bool frmSelectEmail::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == TDBGrid2 && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab) {
            TDBGrid2_Pick();
            return true;
        }
        if (key == Qt::Key_Escape) {
            TDBGrid2->hide();
            Rechercher->setFocus();
            Rechercher->end(false);
            return true;
        }
    }
    return QDialog::eventFilter(watched, e);
}
