/*
 * Shows the laboratory values of an HPRIM result in a modal window with two tabs. Tableur_Click
 * first has HprimText fill the HPRIM2 table of the mail database from the result lines, then
 * builds the window and runs Form_Load, which queries HPRIM2 into Data1 and Data2. Each grid reads
 * its model through a NormalityColumns proxy. The proxy turns the normality code into a coloured
 * dot in column 0 and into words in column 6, and supplies the column titles. A read-only text
 * laid over the grids shows the warning on request and hides again on a click.
 */
#include "practice/windows/frmTableur.h"

#include "common/smallwindows/Forms.h"
#include "platform/text/ShownLine.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/error/VbError.h"
#include "practice/hprim/HprimText.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QScrollBar>
#include <QIdentityProxyModel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

using namespace zelto::dialogs;

// The hourglass is reset on both paths before any message box, so the error is read with the
// normal cursor. index becomes the tab the window opens on.
void Tableur_Click(int index, zelto::db::Database &mail, const QStringList &lines, const QString &subject)
{
    Forms::SetHourglass();
    try {
        // If filling throws, the error's user text is shown and no window is built.
        HprimText::FillLaboratoryValues(mail, lines);
    } catch (const zelto::VbError &e) {
        Forms::SetArrow();
        msgBox(e.userText(), vbExclamation, QStringLiteral("Erreur"));
        return;
    }
    Forms::SetArrow();
    frmTableur w(mail, index, subject);
    w.Form_Load();
    execDialog(&w);
}

namespace {

// One title per query column, 11 in all. Column 0 has none because it shows only the dot. Columns
// 7 to 10 repeat the titles for the second value.
const char *const Headings[] = {"", "Constante", "Valeur", "Unité", "Norme Inférieure", "Norme Supérieure",
                                "Normalité", "Soit", "Unité", "Norme Inférieure", "Norme Supérieure"};

// Codes are matched exactly, so lower case or unknown codes return an empty icon and column 0
// stays blank. A match draws an antialiased 10-pixel disc on a transparent 12 by 12 pixmap.
QIcon normalityPicture(const QString &code)
{
    static const struct {
        const char *code;
        QColor colour;
    } pictures[] = {{"N", QColor(0, 160, 0)},
                    {"L", QColor(0, 120, 255)},
                    {"LL", QColor(0, 0, 160)},
                    {"H", QColor(255, 140, 0)},
                    {"HH", QColor(200, 0, 0)}};
    for (const auto &p : pictures) {
        if (code == QLatin1String(p.code)) {
            QPixmap pm(12, 12);
            pm.fill(Qt::transparent);
            QPainter painter(&pm);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setBrush(p.colour);
            painter.setPen(Qt::NoPen);
            painter.drawEllipse(1, 1, 10, 10);
            return QIcon(pm);
        }
    }
    return {};
}

// Column 0 shows the normality as a picture, column 6 as words.
class NormalityColumns final : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex &index, int role) const override
    {
        const QVariant v = QIdentityProxyModel::data(index, role);
        // Column 0 holds the first copy of Normal. Its text only picks the picture, and its
        // display is blanked so that only the dot shows.
        if (index.column() == 0) {
            if (role == Qt::DecorationRole)
                return normalityPicture(QIdentityProxyModel::data(index, Qt::DisplayRole).toString());
            if (role == Qt::DisplayRole)
                return QVariant();
        }
        // Column 6 is the second copy of Normal. Null values pass through unchanged, and others
        // are put into words, for example "HH" as "Très élevé".
        if (index.column() == 6 && role == Qt::DisplayRole && !v.isNull())
            return frmTableur::NormalityText(v.toString());
        return v;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        // Limited to the 11 titles in Headings; any other section falls back to the source model's
        // header.
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 11)
            return QString::fromUtf8(Headings[section]);
        return QIdentityProxyModel::headerData(section, orientation, role);
    }
};

// Builds a read-only grid without row numbers. The proxy is parented to the view and goes with it;
// the model belongs to the dialog.
QTableView *grid(QWidget *parent, const char *name, QSqlQueryModel *model)
{
    auto *view = new QTableView(parent);
    view->setObjectName(QLatin1String(name));
    auto *proxy = new NormalityColumns(view);
    proxy->setSourceModel(model);
    view->setModel(proxy);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->verticalHeader()->hide();
    // Each column as wide as its title and values ("Norme Supérieure"), at any font.
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    return view;
}

} // namespace

// Exact match only: "A" or an empty code is returned unchanged.
QString frmTableur::NormalityText(const QString &code)
{
    static const struct {
        const char *code;
        const char *text;
    } texts[] = {{"N", "Normal"}, {"H", "Elevé"}, {"HH", "Très élevé"}, {"L", "Bas"}, {"LL", "Très bas"}};
    for (const auto &t : texts) {
        if (code == QLatin1String(t.code))
            return QString::fromUtf8(t.text);
    }
    return code;
}

// Every line, the last included, is followed by CRLF. The two leading empty lines push the title
// down from the top of the overlay.
QString frmTableur::WarningText()
{
    static const char *const lines[] = {
        "",
        "",
        "Mise en Garde:",
        "",
        "La véracité des éléments affichés, notamment de l'indicateur de normalité, dépend totalement du STRICT respect "
        "de la norme HPRIM 2 et des informations codées par le laboratoire d'analyses émetteur au sein de ses résultats. ",
        "Le présent logiciel ne fait aucune interprétation des valeurs (normales ou non) et ne fait que mettre en forme et "
        "afficher les données fournies par le laboratoire sous forme de tableau à la fin de la page de résultats. ",
        " ",
        "L'affichage de ces tableaux n'est donné qu'à titre indicatif et NE DISPENSE PAS D'UNE LECTURE ATTENTIVE de "
        "l'intégralité du texte du résultat biologique.",
        " ",
        "L'éditeur et les auteurs du présent logiciel ne peuvent en aucun cas être tenus pour responsable du non "
        "signalement d'une valeur anormale ou d'un affichage incorrect.",
        "En cas d'anomalie d'affichage, veuillez vous rapprocher du laboratoire emetteur des données.",
        " ",
        " ",
        "Cliquer pour effacer ce message..... ",
    };
    QString out;
    for (const char *l : lines)
        out += QString::fromUtf8(l) + QStringLiteral("\r\n");
    return out;
}

frmTableur::frmTableur(zelto::db::Database &mail, int tab, const QString &subject)
    : QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint),
      mail_(mail), tab_(tab), subject_(subject)
{
    setObjectName(QStringLiteral("frmTableur"));
    setWindowTitle(QStringLiteral("Tableau des valeurs biologiques..."));
    setModal(true);
    // The models are created before the grids because grid() attaches them. They stay empty until
    // Form_Load.
    Data1 = new QSqlQueryModel(this);
    Data2 = new QSqlQueryModel(this);
    SSTab1 = new QTabWidget(this);
    SSTab1->setObjectName(QStringLiteral("SSTab1"));
    TDBGrid1 = grid(SSTab1, "TDBGrid1", Data1);
    TDBGrid2 = grid(SSTab1, "TDBGrid2", Data2);
    SSTab1->addTab(TDBGrid1, QStringLiteral("Résultats"));
    SSTab1->addTab(TDBGrid2, QStringLiteral("&Valeurs hors normes"));

    Command2 = new QPushButton(QStringLiteral("Mise en garde..."), this);
    Command2->setObjectName(QStringLiteral("Command2"));
    Command1 = new QPushButton(QStringLiteral("&Quitter"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    connect(Command2, &QPushButton::clicked, this, &frmTableur::Command2_Click);
    connect(Command1, &QPushButton::clicked, this, &frmTableur::Command1_Click);

    auto *v = new QVBoxLayout(this);
    v->addWidget(SSTab1, 1);
    auto *bar = new QHBoxLayout;
    bar->addWidget(Command2);
    bar->addStretch();
    bar->addWidget(Command1);
    v->addLayout(bar);

    // The warning lies over the grids when asked for.
    Text1 = new QPlainTextEdit(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setReadOnly(true);
    QPalette pal = Text1->palette();
    pal.setColor(QPalette::Text, QColor(128, 0, 0));
    Text1->setPalette(pal);
    // Mouse events of a QPlainTextEdit arrive on its viewport, not on the widget, so the filter
    // watches the viewport.
    Text1->viewport()->installEventFilter(this);
    Text1->hide();
    Forms::SetTwips(this, 0, 0, 12000, 6000);
}

void frmTableur::Form_Load()
{
    // A query that fails to execute leaves the model empty, with no message.
    auto fill = [this](QSqlQueryModel *model, const QString &sql) {
        QSqlQuery q(mail_.connection());
        if (q.exec(sql))
            model->setQuery(std::move(q));
    };
    const QString columns = QStringLiteral(
        "SELECT Normal, Libelle, Valeur, [Unité], Inf, Sup, Normal, Valeur2, [Unité2], Inf2, Sup2 FROM HPRIM2");
    fill(Data1, columns + QStringLiteral(" ORDER BY rowid"));
    // Leaves out rows whose Normal matches 'N' or is empty. Rows with a null Normal drop out too,
    // since neither comparison is true for NULL.
    fill(Data2, columns + QStringLiteral(" WHERE Normal NOT LIKE 'N' AND Normal <> '' ORDER BY rowid"));
    // Only tab_ 1 opens "&Valeurs hors normes"; 0 or any other value opens "Résultats".
    SSTab1->setCurrentIndex(tab_ == 1 ? 1 : 0);
    // The window opens wide enough for every column of the results, the second unit's
    // included, with room for a scroll bar; the user may narrow it afterwards.
    QHeaderView *header = TDBGrid1->horizontalHeader();
    // Sizing the sections now, before the view is shown, gives header->length() the real total
    // width.
    header->resizeSections(QHeaderView::ResizeToContents);
    TDBGrid1->setMinimumWidth(header->length() + 2 * TDBGrid1->frameWidth() +
                              TDBGrid1->verticalScrollBar()->sizeHint().width());
    QString caption = QStringLiteral("Tableau des valeurs biologiques : ") + subject_;
    // Every "-=>" in the subject is removed before the caption is shown.
    caption.remove(QStringLiteral("-=>"));
    setWindowTitle(zelto::shownLine(caption));
}

void frmTableur::Command2_Click()
{
    // The text is set again on each click, and the button toggles the overlay.
    Text1->setPlainText(WarningText());
    if (!Text1->isHidden()) {
        Text1->hide();
    } else {
        // Covers the dialog from the top to 4 pixels above the Quitter button, so both buttons
        // stay usable. raise puts the overlay above the tab widget, which was created earlier.
        Text1->setGeometry(0, 0, width(), Command1->geometry().top() - 4);
        Text1->show();
        Text1->raise();
    }
}

void frmTableur::Text1_Click()
{
    Text1->hide();
}

void frmTableur::Command1_Click()
{
    accept();
}

bool frmTableur::eventFilter(QObject *watched, QEvent *event)
{
    // The release hides the overlay, but the event is not consumed and still reaches the text
    // edit.
    if (watched == Text1->viewport() && event->type() == QEvent::MouseButtonRelease)
        Text1_Click();
    return QDialog::eventFilter(watched, event);
}

void frmTableur::showEvent(QShowEvent *e)
{
    // The layout has widened the window for the columns when it opened.
    QDialog::showEvent(e);
    // Dropping the minimum lets the user narrow the window below the width that Form_Load set.
    TDBGrid1->setMinimumWidth(0);
}

void frmTableur::resizeEvent(QResizeEvent *e)
{
    QDialog::resizeEvent(e);
    // Refits the overlay only while it is visible; Command1 has moved with the new size. A hidden
    // overlay is placed when Command2_Click shows it.
    if (!Text1->isHidden())
        Text1->setGeometry(0, 0, width(), Command1->geometry().top() - 4);
}
