#pragma once
// "Entête HPRIM": the 12 header lines of an outgoing result, asked before a message is
// encrypted. Pre-filled from HprimHeader (or defaults); "Oui" checks the required fields
// and rebuilds HprimHeader, "Non" (or Escape) empties it.
#include <QDate>
#include <QDialog>
#include <QMap>

class QLabel;
class QLineEdit;
class QPushButton;

namespace sendmail {

class frmHPRIM : public QDialog {
    Q_OBJECT
public:
    // Loads the window, shows it modally and unloads it.
    static int Show(QWidget *owner = nullptr);

    explicit frmHPRIM(QWidget *owner = nullptr);

    // The boxes of the control array Text1 by index: 0 to 11 and 51, 61, 62, 91, 92, 101, 111.
    QLineEdit *Text1(int index) const { return text1_.value(index); }
    QPushButton *cmdOui = nullptr;
    QPushButton *cmdNon = nullptr;

    void Form_Load();
    void cmdOui_Click();
    void cmdNon_Click();

    // The day the window takes as today (tests fix it).
    static QDate Today();
    static void SetToday(const QDate &day);

protected:
    void closeEvent(QCloseEvent *e) override;
    void reject() override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    QLineEdit *addBox(int index, int maxLength = 0);
    QMap<int, QLineEdit *> text1_;
    bool closing_ = false;
};

} // namespace sendmail
