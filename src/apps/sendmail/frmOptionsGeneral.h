#pragma once
// The composer's "Options" window: the options the suite's programs share (application
// Zelto_Mail, section Account) without the mail client's export and data-folder options,
// and the users of the practice side once the HPRIM databases are in place.
#include <QDialog>
#include <QString>
#include <array>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSlider;
class QTabWidget;
class QToolButton;

namespace sendmail {

class frmOptionsGeneral : public QDialog {
    Q_OBJECT
public:
    // Loads the window, shows it modally and unloads it.
    static int Show(QWidget *owner = nullptr);

    explicit frmOptionsGeneral(QWidget *owner = nullptr);

    QTabWidget *SSTab1 = nullptr;
    // "Général  "
    QCheckBox *RecieveAuto = nullptr, *PostAndQuit = nullptr, *SoundIfMessage = nullptr, *CompactDB = nullptr;
    QCheckBox *VerifMessage = nullptr, *CheckRead = nullptr;
    QLineEdit *mn = nullptr, *sec = nullptr;
    // "Envoi  "
    QCheckBox *ImmediatePost = nullptr, *PostRTF = nullptr;
    std::array<QRadioButton *, 2> Format{}; // "HTML", "Texte brut"
    // "Connection "
    QCheckBox *AutoConnect = nullptr, *CloseConnectAndQuit = nullptr;
    // "Sécurité ": the five option groups, the lists and the protection levels.
    std::array<QRadioButton *, 3> HTML{}, UltraSensible{}, Sensible{}, Fichiers{}, NoRisk{};
    std::array<QListWidget *, 4> List{}; // List1 to List4 (List3 hidden)
    std::array<QToolButton *, 4> Plus{}, Moins{};
    QSlider *Slider1 = nullptr;
    std::array<QLabel *, 5> Label3{};
    // " HPRIM© ApiCrypt©"
    QLineEdit *ApiCryptPath = nullptr, *ApicryptID = nullptr, *ApiCryptMailAdress = nullptr, *HPRIMPath = nullptr;
    QLabel *Label6 = nullptr;
    QGroupBox *Frame10 = nullptr;
    QListWidget *List5 = nullptr;
    QPushButton *Command1 = nullptr; // "&Ajouter"
    QPushButton *Command2 = nullptr; // "&Supprimer"

    QPushButton *cmdOK = nullptr, *cmdCancel = nullptr, *cmdApply = nullptr;

    void Form_Load();
    void cmdApply_Click();
    void cmdOK_Click();
    void cmdCancel_Click();
    // Chooses a protection level (0 "Personnalisée" to 4 "Paranoïaque").
    void Label3_Click(int level);
    void Plus_Click(int index);
    void Moins_Click(int index);
    void Command1_Click();
    void Command2_Click();

    // The users of User.mdb in the list (at most 31).
    void Remplir_Users();
    // Adds a user, the three texts enciphered with the built-in key; refills the list. False
    // (after telling the user) when it was not added, another user holding the name among them.
    bool Ajout_Users(const QString &nom, const QString &prenom, const QString &password);
    // `name`: the user named in the question, told when removed meanwhile.
    void Supprimer_Users(qint64 compteur, const QString &name);

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void checkRange(QLineEdit *box, int low, int high, const QString &fallback);
    bool choosingLevel_ = false;
    // Users who share one name are named once a window, at its first fill of the list.
    bool sharedNamesTold_ = false;
};

} // namespace sendmail
