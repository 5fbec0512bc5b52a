#include "common/procedures/ProgramProcedures.h"
#include "settings/SettingsFixture.h"
#include "settings/risk/SecurityTab.h"

#include <QLabel>
#include <QListWidget>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

using zelto::testing::scriptedDialogs;
using namespace zelto::dialogs;

namespace {

class Security : public SettingsFixture {
protected:
    // Index ticked in each group, and for each group which buttons are enabled ("111", "010").
    static QList<int> ticks(const SecurityTab &t)
    {
        QList<int> out;
        for (int g = 0; g < 5; ++g)
            out << t.ticked(g);
        return out;
    }
    static QStringList enabled(const SecurityTab &t)
    {
        QStringList out;
        for (int g = 0; g < 5; ++g) {
            QString s;
            for (int i = 0; i < 3; ++i)
                s += t.group(g)[i]->isEnabled() ? u'1' : u'0';
            out << s;
        }
        return out;
    }
    static QStringList entries(const QListWidget *l)
    {
        QStringList out;
        for (int i = 0; i < l->count(); ++i)
            out << l->item(i)->text();
        return out;
    }
};

TEST_F(Security, EachLevelTicksItsChoicesAndLeavesOnlyThemEnabled)
{
    struct Case {
        int level;
        QList<int> ticks;
    } const cases[] = {
        {1, {1, 1, 1, 0, 0}},
        {2, {1, 2, 1, 1, 0}},
        {3, {2, 2, 2, 1, 1}},
        {4, {2, 2, 2, 2, 2}},
    };
    for (const Case &c : cases) {
        SecurityTab t;
        t.ChooseLevel(c.level);
        EXPECT_EQ(ticks(t), c.ticks) << c.level;
        QStringList expected;
        for (int g = 0; g < 5; ++g)
            expected << QString(QStringLiteral("000")).replace(c.ticks[g], 1, u'1');
        EXPECT_EQ(enabled(t), expected) << c.level;
        EXPECT_EQ(t.Slider1->value(), c.level);
        for (int i = 0; i < SecurityTab::Levels; ++i)
            EXPECT_EQ(t.Label3[i]->font().bold(), i == c.level) << c.level << " label " << i;

        // Back to "Personnalisée": the ticks stay, every button can be chosen again.
        t.ChooseLevel(0);
        EXPECT_EQ(ticks(t), c.ticks);
        EXPECT_EQ(enabled(t), QStringList(5, QStringLiteral("111")));
    }
}

TEST_F(Security, TheSliderAndTheLevelNamesChooseAsTheLevelDoes)
{
    SecurityTab bySlider;
    bySlider.Slider1->setValue(3);
    SecurityTab byChoice;
    byChoice.ChooseLevel(3);
    EXPECT_EQ(ticks(bySlider), ticks(byChoice));
    EXPECT_EQ(enabled(bySlider), enabled(byChoice));

    SecurityTab byLabel;
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(byLabel.Label3[2], &release);
    EXPECT_EQ(byLabel.Slider1->value(), 2);
    EXPECT_EQ(ticks(byLabel), (QList<int>{1, 2, 1, 1, 0}));
}

TEST_F(Security, LoadingAppliesAStoredLevelOverTheStoredChoices)
{
    for (const char *key : {"DisplayHTML", "UltraSensible", "Sensible", "Fichiers", "NoRisk"})
        setting("Account", key, QStringLiteral("0"));
    setting("Account", "Slider", QStringLiteral("4"));
    SecurityTab t;
    t.LoadChoices();
    EXPECT_EQ(ticks(t), QList<int>(5, 2));
    t.SaveLevel();
    t.SaveChoices();
    for (const char *key : {"DisplayHTML", "UltraSensible", "Sensible", "Fichiers", "NoRisk"})
        EXPECT_EQ(stored("Account", key), QStringLiteral("2")) << key;
    EXPECT_EQ(stored("Account", "Slider"), QStringLiteral("4"));

    // "Personnalisée" keeps the user's own choices; an index out of range is the first button.
    setting("Account", "Slider", QStringLiteral("0"));
    setting("Account", "Sensible", QStringLiteral("1"));
    setting("Account", "NoRisk", QStringLiteral("7"));
    SecurityTab own;
    own.LoadChoices();
    EXPECT_EQ(ticks(own), (QList<int>{2, 2, 1, 2, 0}));
    EXPECT_EQ(enabled(own), QStringList(5, QStringLiteral("111")));
}

TEST_F(Security, NothingStoredMeansEverythingAllowedAndTheDefaultListsSorted)
{
    SecurityTab t;
    t.LoadChoices();
    t.LoadLists();
    // The web view is on request, as the main window reads a missing choice.
    EXPECT_EQ(ticks(t), (QList<int>{1, 0, 0, 0, 0}));
    EXPECT_EQ(t.Level(), 0);
    EXPECT_TRUE(t.List3->parentWidget()->isHidden());
    t.SaveLevel();
    t.SaveChoices();
    EXPECT_EQ(stored("Account", "AlertMIN"),
              QStringLiteral(".BMP§.GIF§.JPEG§.JPG§.PCX§.PNG§.RTF§.TIFF§.TXT§.WMF"));
    EXPECT_EQ(stored("Account", "AlertMOD"), QStringLiteral(".DLL§.DOC§.DOT§.HTM§.HTML§.MDB§.PPT§.VBX§.XLS§.XML"));
    EXPECT_TRUE(stored("Account", "AlertMAX").startsWith(QStringLiteral(".386§.ASP§.BAT§")));
    EXPECT_EQ(stored("Account", "DisplayHTML"), QStringLiteral("1"));
}

TEST_F(Security, AddingAndRemovingExtensions)
{
    SecurityTab t;
    t.LoadLists();
    const int before = t.List1->count();

    scriptedDialogs().answerInput(QStringLiteral("exe"), QStringLiteral("Veuillez saisir l'extension"));
    t.Plus[0]->click();
    scriptedDialogs().answerInput(QStringLiteral(".zz"));
    t.Plus[3]->click();
    scriptedDialogs().answerInput(std::nullopt);
    t.Plus[0]->click();
    scriptedDialogs().answerInput(QString());
    t.Plus[1]->click();
    EXPECT_EQ(t.List1->count(), before + 1);
    EXPECT_EQ(entries(t.List1).count(QStringLiteral(".EXE")), 2) << "the same extension may be listed twice";
    EXPECT_EQ(entries(t.List4).last(), QStringLiteral(".ZZ"));

    // Removing asks first; without a selected entry nothing goes.
    scriptedDialogs().answerMessage(vbYes, QStringLiteral("supprimer l'élément sélectionné"));
    t.Moins[0]->click();
    EXPECT_EQ(t.List1->count(), before + 1);
    t.List1->item(0)->setSelected(true);
    scriptedDialogs().answerMessage(vbNo);
    t.Moins[0]->click();
    EXPECT_EQ(t.List1->count(), before + 1);
    scriptedDialogs().answerMessage(vbYes);
    t.Moins[0]->click();
    EXPECT_EQ(t.List1->count(), before);
    EXPECT_FALSE(entries(t.List1).contains(QStringLiteral(".386")));
    EXPECT_EQ(scriptedDialogs().shown().last().title, QStringLiteral("Suppression d'une extension de fichier"));

    // An emptied list is stored empty and comes back empty.
    t.List2->clear();
    t.SaveChoices();
    EXPECT_EQ(stored("Account", "AlertMOD"), QString());
    SecurityTab again;
    again.LoadLists();
    EXPECT_EQ(again.List2->count(), 0);
    EXPECT_EQ(again.List1->count(), before);
}

// The extension selected when asked goes, whatever is selected once it is answered.
TEST_F(Security, RemovingTakesTheExtensionItAskedAbout)
{
    SecurityTab t;
    t.LoadLists();
    const QStringList before = entries(t.List1);
    t.List1->item(0)->setSelected(true);
    scriptedDialogs().answerMessage(vbYes, QStringLiteral("supprimer l'élément sélectionné"), [&] {
        t.List1->clearSelection();
        t.List1->item(1)->setSelected(true);
    });
    t.Moins[0]->click();
    EXPECT_EQ(entries(t.List1), before.mid(1));

    // Gone meanwhile (the lists read again): told, and no other goes.
    t.List1->item(0)->setSelected(true);
    scriptedDialogs().answerMessage(vbYes, QStringLiteral("supprimer l'élément sélectionné"), [&] {
        delete t.List1->takeItem(0);
        t.List1->item(0)->setSelected(true);
    });
    scriptedDialogs().answerMessage(vbOK, QStringLiteral("L'extension « ") + before[1] + QStringLiteral(" » n'est plus dans la liste"));
    t.Moins[0]->click();
    EXPECT_TRUE(scriptedDialogs().allAnswered());
    EXPECT_EQ(entries(t.List1), before.mid(2));
}

TEST_F(Security, SavedChoicesRuleWhatAttachmentsMayDo)
{
    SecurityTab t;
    t.ChooseLevel(2); // Modérée: ultrasensitive 2, sensitive 1, others 1, low risk 0
    t.SaveChoices();
    struct Case {
        const char *file;
        bool view;
        bool save;
    } const cases[] = {
        {"resultat.exe", false, false}, {"lettre.htm", false, true}, {"archive.zip", false, true},
        {"sans extension", false, true}, {"scan.tif", true, true},    {"photo.JPG", true, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(AttachmentRiskLevel(QLatin1String(c.file)), c.view) << c.file;
        EXPECT_EQ(AttachmentRiskLevel2(QLatin1String(c.file)), c.save) << c.file;
    }
}

} // namespace
