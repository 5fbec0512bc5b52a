#pragma once
// The "Sécurité " tab of the general options: the HTML display choice, the access allowed to
// each of the four attachment risk classes, the protection levels that set all five at once,
// and the three stored lists of extensions.
//
// Settings (Zelto_Mail, section Account): DisplayHTML, UltraSensible, Sensible, Fichiers,
// NoRisk (index 0 to 2 of the ticked button), Slider (level 0 to 4), AlertMAX, AlertMOD,
// AlertMIN (extensions joined by "§"). The lists are only stored and shown; the classes of
// attachments come from fixed lists (AttachmentRiskLevel).
#include <QWidget>

class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSlider;

class SecurityTab : public QWidget {
    Q_OBJECT
public:
    explicit SecurityTab(QWidget *parent = nullptr);

    static constexpr int Levels = 5;
    // The protection levels: 0 "Personnalisée" (the user's own choices), 1 to 4 fixed.
    static const char *const LevelNames[Levels];
    // Index ticked by level 1 to 4 in the groups HTML, UltraSensible, Sensible, Fichiers, NoRisk.
    static const int LevelChoices[Levels][5];

    // The five groups of option buttons, each indexed 0 to 2 (objectNames "HTML_0" ...).
    QRadioButton *HTML[3] = {};
    QRadioButton *UltraSensible[3] = {};
    QRadioButton *Sensible[3] = {};
    QRadioButton *Fichiers[3] = {};
    QRadioButton *NoRisk[3] = {};

    QSlider *Slider1 = nullptr;
    QLabel *Label4 = nullptr;
    QLabel *Label3[Levels] = {};

    // Extension lists: List1 AlertMAX, List2 AlertMOD, List3 (hidden), List4 AlertMIN; the
    // buttons Plus(i) and Moins(i) work on the list of index i.
    QListWidget *List1 = nullptr;
    QListWidget *List2 = nullptr;
    QListWidget *List3 = nullptr;
    QListWidget *List4 = nullptr;
    QPushButton *Plus[4] = {};
    QPushButton *Moins[4] = {};

    // Ticks each group's button of level n (1 to 4) and leaves only those enabled; level 0
    // enables every button and keeps the ticks.
    void ChooseLevel(int n);
    int Level() const;
    void Plus_Click(int index);
    void Moins_Click(int index);

    // The window's loading: the five choices, then the level (which re-applies a fixed
    // level over the stored choices).
    void LoadChoices();
    // The window's loading, later: the three extension lists.
    void LoadLists();
    // Apply, early: Slider.
    void SaveLevel() const;
    // Apply, at its end: DisplayHTML, UltraSensible, AlertMAX, Sensible, AlertMOD, Fichiers,
    // NoRisk, AlertMIN.
    void SaveChoices() const;

    // The groups in the order of LevelChoices.
    QRadioButton *const *group(int g) const;
    // The index of the group's ticked button (0 when none is).
    int ticked(int g) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QListWidget *list(int index) const;
};
