#pragma once
// "Onglets...": the tab strip's property page.  It walks through the tabs of the edited
// strip one at a time, edits each tab's caption, width and picture, and adds or removes
// tabs.  Shown in a small frame with OK, Annuler and Appliquer, as a host shows pages.
#include <QDialog>
#include <QList>
#include <QPixmap>

#include <array>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;
class ZeltoTab;

class Tabs : public QDialog {
    Q_OBJECT
public:
    explicit Tabs(QWidget *parent = nullptr);

    // Shows the page for the host's selected controls (the first one is edited) through
    // the dialog layer; OK applies pending edits.  Returns QDialog::Accepted or Rejected.
    static int ShowPage(const QList<QObject *> &selectedControls, QWidget *parent = nullptr);

    // The host's side of the page.
    QList<QObject *> SelectedControls;
    bool Changed() const { return m_Changed; }
    void setChanged(bool v);
    void SelectionChanged();
    // Writes the fields to the current tab; a width that is not a whole number throws
    // zelto::VbError 13 (type mismatch) after the caption was written.
    void ApplyChanges();

    // The picture shown in picTab; a change marks the page changed.
    QPixmap picTabPicture() const { return m_Picture; }
    void setPicTabPicture(const QPixmap &p);
    int CurrentIndex() const { return m_CurrentIndex; }

    std::array<QLabel *, 4> lbl{}; // lbl(0), lbl(1) and lbl(3); there is no lbl(2)
    QLineEdit *txtIndex = nullptr;
    QScrollBar *hsb = nullptr;
    QPushButton *cmdAddTab = nullptr;
    QPushButton *cmdDelete = nullptr;
    std::array<QLineEdit *, 2> txt{};
    QGroupBox *Frame1 = nullptr;
    QLabel *picTab = nullptr;
    QPushButton *cmdOpenDlg = nullptr;
    QPushButton *cmdDel = nullptr;
    // The frame's buttons.
    QPushButton *cmdOK = nullptr;
    QPushButton *cmdCancel = nullptr;
    QPushButton *cmdApply = nullptr;

    void hsb_Change();
    void cmdAddTab_Click();
    void cmdDelete_Click();
    void cmdOpenDlg_Click();
    void cmdDel_Click();
    void txt_Change(int Index);
    void picTab_Change();

private:
    ZeltoTab *edited() const;
    // Applies, reporting a failure in a message box as the host does.
    void applyReported();

    int m_CurrentIndex = 0;
    bool m_Changed = false;
    QPixmap m_Picture;
};
