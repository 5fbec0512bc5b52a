#include "settings/risk/SecurityTab.h"

#include "mailstore/startup/MailClientSettings.h"
#include "platform/dialogs/Dialogs.h"

#include <QButtonGroup>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

namespace S = MailClientSettings;
using namespace zelto::dialogs;

namespace {

const QString Account = QStringLiteral("Account");
const QString Separator = QStringLiteral("§");
const QString GoneExtensionText = QStringLiteral("L'extension « %1 » n'est plus dans la liste : rien n'a été supprimé.");

const char *const GroupKeys[5] = {"DisplayHTML", "UltraSensible", "Sensible", "Fichiers", "NoRisk"};

const char *const DefaultMax =
    ".386§.ASP§.BAT§.BIN§.COM§.CPL§.EXE§.HTA§.JS§.OCX§.OLB§.OLE§.PIF§.REG§.SCR§.VBA§.VBS§.VXD";
const char *const DefaultMod = ".DLL§.VBX§.DOC§.DOT§.XLS§.MDB§.PPT§.HTM§.HTML§.XML";
const char *const DefaultMin = ".BMP§.PNG§.GIF§.TIFF§.PCX§.JPG§.JPEG§.RTF§.TXT§.WMF";

const char *const Green = "#008000";
const char *const Orange = "#ff8000";
const char *const Red = "#c00000";
const char *const Blue = "#0000c0";

QString coloured(const char *colour)
{
    return QStringLiteral("color: %1;").arg(QLatin1String(colour));
}

// A stored index, as the group's button; anything else is the first button. A missing
// DisplayHTML reads as the main window reads it ("1", the web view on request), so that
// applying the options unchanged does not switch the view.
int storedIndex(const QString &key)
{
    const bool html = key == QLatin1String(GroupKeys[0]);
    const int v = S::WholeVal(S::Get(Account, key, html ? QStringLiteral("1") : QStringLiteral("0")));
    return v >= 0 && v <= 2 ? v : 0;
}

QString joined(const QListWidget *list)
{
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->item(i)->text();
    return items.join(Separator);
}

void fill(QListWidget *list, const QString &stored)
{
    list->clear();
    // An emptied list is stored as the empty text and reads back empty.
    for (const QString &piece : stored.split(Separator))
        if (!piece.isEmpty())
            list->addItem(piece);
}

} // namespace

const char *const SecurityTab::LevelNames[Levels] = {"Personnalisée", "Faible", "Modérée", "Renforcée",
                                                     "Paranoïaque"};
const int SecurityTab::LevelChoices[Levels][5] = {
    {-1, -1, -1, -1, -1}, {1, 1, 1, 0, 0}, {1, 2, 1, 1, 0}, {2, 2, 2, 1, 1}, {2, 2, 2, 2, 2}};

SecurityTab::SecurityTab(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SecurityTab"));
    const QString levelTip = QStringLiteral("Sélectionner le niveau de sécurité souhaité");

    // Protection levels: the slider (0 at the top) beside the five level names.
    auto *levels = new QGroupBox;
    auto *levelLayout = new QGridLayout(levels);
    Label4 = new QLabel(QStringLiteral("Protection"));
    Label4->setObjectName(QStringLiteral("Label4"));
    Label4->setToolTip(levelTip);
    levelLayout->addWidget(Label4, 0, 0, 1, 2);
    Slider1 = new QSlider(Qt::Vertical);
    Slider1->setObjectName(QStringLiteral("Slider1"));
    Slider1->setRange(0, Levels - 1);
    Slider1->setPageStep(1);
    Slider1->setInvertedAppearance(true);
    Slider1->setInvertedControls(true);
    Slider1->setTickPosition(QSlider::TicksLeft);
    Slider1->setToolTip(levelTip);
    levelLayout->addWidget(Slider1, 1, 0, Levels, 1);
    for (int i = 0; i < Levels; ++i) {
        Label3[i] = new QLabel(QString::fromUtf8(LevelNames[i]));
        Label3[i]->setObjectName(QStringLiteral("Label3_%1").arg(i));
        Label3[i]->setToolTip(levelTip);
        Label3[i]->installEventFilter(this);
        levelLayout->addWidget(Label3[i], 1 + i, 1);
    }
    connect(Slider1, &QSlider::valueChanged, this, [this](int value) { ChooseLevel(value); });

    // The five groups.
    struct GroupDesign {
        QRadioButton **buttons;
        const char *name;
        const char *caption;
        const char *captionColour;
        bool html;
    } const designs[5] = {
        {HTML, "HTML", "Affichage HTML", nullptr, true},
        {UltraSensible, "UltraSensible", "Fichiers ultrasensibles ", Red, false},
        {Sensible, "Sensible", "Fichiers sensibles ", Orange, false},
        {Fichiers, "Fichiers", "Autres fichiers", Blue, false},
        {NoRisk, "NoRisk", "Fichiers à faible risque", Green, false},
    };
    const char *const buttonColours[3] = {Green, Orange, Red};
    auto *groups = new QVBoxLayout;
    for (const GroupDesign &d : designs) {
        auto *frame = new QGroupBox(QString::fromUtf8(d.caption));
        frame->setObjectName(QStringLiteral("Frame%1").arg(QLatin1String(d.name)));
        if (d.captionColour)
            frame->setStyleSheet(QStringLiteral("QGroupBox { %1 }").arg(coloured(d.captionColour)));
        auto *grid = new QGridLayout(frame);
        auto *exclusive = new QButtonGroup(frame);
        const char *const htmlCaptions[3] = {"Par défaut", "Possible", "Interdit"};
        const char *const classCaptions[3] = {"Possible", "Possible", "Interdit"};
        const char *const headings[3] = {"Visualisation Exécution Sauvegarde", "Sauvegarde", "Accès"};
        for (int i = 0; i < 3; ++i) {
            if (!d.html) {
                auto *heading = new QLabel(QString::fromUtf8(headings[i]));
                heading->setStyleSheet(coloured(buttonColours[i]));
                grid->addWidget(heading, 0, i);
            }
            auto *b = new QRadioButton(QString::fromUtf8(d.html ? htmlCaptions[i] : classCaptions[i]));
            b->setObjectName(QStringLiteral("%1_%2").arg(QLatin1String(d.name)).arg(i));
            b->setStyleSheet(QStringLiteral("QRadioButton { %1 }").arg(coloured(buttonColours[i])));
            exclusive->addButton(b, i);
            d.buttons[i] = b;
            grid->addWidget(b, 1, i);
        }
        groups->addWidget(frame);
    }

    // The extension lists; List3 and its buttons are kept hidden.
    struct ListDesign {
        QListWidget **list;
        const char *caption;
    } const lists[4] = {{&List1, "Fichiers ultrasensibles "},
                        {&List2, "Fichiers sensibles "},
                        {&List3, "Autres fichiers"},
                        {&List4, "Fichiers à faible risque"}};
    auto *extensions = new QHBoxLayout;
    for (int i = 0; i < 4; ++i) {
        auto *frame = new QGroupBox(QString::fromUtf8(lists[i].caption));
        auto *v = new QVBoxLayout(frame);
        auto *l = new QListWidget;
        l->setObjectName(QStringLiteral("List%1").arg(i + 1));
        l->setSortingEnabled(true);
        *lists[i].list = l;
        v->addWidget(l);
        auto *buttons = new QHBoxLayout;
        Plus[i] = new QPushButton(QStringLiteral("+"));
        Plus[i]->setObjectName(QStringLiteral("Plus_%1").arg(i));
        Plus[i]->setToolTip(QStringLiteral("Ajouter un type de fichier"));
        Moins[i] = new QPushButton(QStringLiteral("-"));
        Moins[i]->setObjectName(QStringLiteral("Moins_%1").arg(i));
        Moins[i]->setToolTip(QStringLiteral("Supprimer l'extension sélectionnée"));
        connect(Plus[i], &QPushButton::clicked, this, [this, i] { Plus_Click(i); });
        connect(Moins[i], &QPushButton::clicked, this, [this, i] { Moins_Click(i); });
        buttons->addWidget(Plus[i]);
        buttons->addWidget(Moins[i]);
        buttons->addStretch();
        v->addLayout(buttons);
        extensions->addWidget(frame);
        if (i == 2)
            frame->hide();
    }

    auto *top = new QHBoxLayout;
    top->addWidget(levels);
    top->addLayout(groups, 1);
    auto *page = new QVBoxLayout(this);
    page->addLayout(top);
    page->addLayout(extensions);
}

QRadioButton *const *SecurityTab::group(int g) const
{
    switch (g) {
    case 0: return HTML;
    case 1: return UltraSensible;
    case 2: return Sensible;
    case 3: return Fichiers;
    default: return NoRisk;
    }
}

int SecurityTab::ticked(int g) const
{
    QRadioButton *const *buttons = group(g);
    for (int i = 0; i < 3; ++i)
        if (buttons[i]->isChecked())
            return i;
    return 0;
}

QListWidget *SecurityTab::list(int index) const
{
    switch (index) {
    case 0: return List1;
    case 1: return List2;
    case 2: return List3;
    default: return List4;
    }
}

int SecurityTab::Level() const
{
    return Slider1->value();
}

void SecurityTab::ChooseLevel(int n)
{
    if (n < 0 || n >= Levels)
        return;
    for (int i = 0; i < Levels; ++i) {
        QFont f = Label3[i]->font();
        f.setBold(i == n);
        Label3[i]->setFont(f);
    }
    for (int g = 0; g < 5; ++g)
        for (int i = 0; i < 3; ++i)
            group(g)[i]->setEnabled(true);
    {
        const QSignalBlocker block(Slider1);
        Slider1->setValue(n);
    }
    if (n == 0)
        return;
    for (int g = 0; g < 5; ++g) {
        QRadioButton *const *buttons = group(g);
        buttons[LevelChoices[n][g]]->setChecked(true);
        for (int i = 0; i < 3; ++i)
            buttons[i]->setEnabled(i == LevelChoices[n][g]);
    }
}

bool SecurityTab::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease)
        for (int i = 0; i < Levels; ++i)
            if (watched == Label3[i]) {
                ChooseLevel(i);
                return true;
            }
    return QWidget::eventFilter(watched, event);
}

void SecurityTab::Plus_Click(int index)
{
    QString extension = inputBox(QStringLiteral("Veuillez saisir l'extension"),
                                 QStringLiteral("Saisir l'extension du nouveau type de fichier..."), {}, nullptr, this);
    if (extension.isEmpty())
        return;
    if (!extension.startsWith(u'.'))
        extension.prepend(u'.');
    list(index)->addItem(extension.toUpper());
}

void SecurityTab::Moins_Click(int index)
{
    // The extension selected when asked, found again by its text once answered.
    QListWidget *l = list(index);
    const QList<QListWidgetItem *> selected = l->selectedItems();
    const QString named = selected.isEmpty() ? QString() : selected.first()->text();
    if (msgBox(QStringLiteral("Etes-vous sûr de vouloir supprimer l'élément sélectionné ?"), vbYesNo | vbQuestion,
               QStringLiteral("Suppression d'une extension de fichier"), this) != vbYes
        || selected.isEmpty())
        return;
    const QList<QListWidgetItem *> found = l->findItems(named, Qt::MatchExactly);
    if (found.isEmpty())
        msgBox(GoneExtensionText.arg(named), vbExclamation, QStringLiteral("Suppression d'une extension de fichier"), this);
    else
        delete l->takeItem(l->row(found.first()));
}

void SecurityTab::LoadChoices()
{
    for (int g = 0; g < 5; ++g)
        group(g)[storedIndex(QLatin1String(GroupKeys[g]))]->setChecked(true);
    const int level = S::WholeVal(S::Get(Account, QStringLiteral("Slider"), QStringLiteral("0")));
    ChooseLevel(level >= 0 && level < Levels ? level : 0);
}

void SecurityTab::LoadLists()
{
    fill(List1, S::Get(Account, QStringLiteral("AlertMAX"), QString::fromUtf8(DefaultMax)));
    fill(List2, S::Get(Account, QStringLiteral("AlertMOD"), QString::fromUtf8(DefaultMod)));
    fill(List4, S::Get(Account, QStringLiteral("AlertMIN"), QString::fromUtf8(DefaultMin)));
}

void SecurityTab::SaveLevel() const
{
    S::Save(Account, QStringLiteral("Slider"), QString::number(Level()));
}

void SecurityTab::SaveChoices() const
{
    auto index = [this](int g) { S::Save(Account, QLatin1String(GroupKeys[g]), QString::number(ticked(g))); };
    index(0);
    index(1);
    S::Save(Account, QStringLiteral("AlertMAX"), joined(List1));
    index(2);
    S::Save(Account, QStringLiteral("AlertMOD"), joined(List2));
    index(3);
    index(4);
    S::Save(Account, QStringLiteral("AlertMIN"), joined(List4));
}
