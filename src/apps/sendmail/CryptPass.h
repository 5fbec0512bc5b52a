#pragma once
// "Saisissez le mot clef de cryptage... ": asks for an encryption key. Only letters a-z
// and A-Z, digits and "#", "$", "%", "&" can be typed; "Ok" leaves the key in EnteredKey
// (the built-in key when the box is empty). No command of the composer opens it.
#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;

inline QString EnteredKey;

class CryptPass : public QDialog {
    Q_OBJECT
public:
    static int Show(QWidget *owner = nullptr);

    explicit CryptPass(QWidget *owner = nullptr);

    QLineEdit *txtPassword = nullptr;
    QPushButton *cmdOk = nullptr;

    void Form_Load();
    void cmdOk_Click();

    // True for the characters the box accepts.
    static bool IsKeyCharacter(QChar c);

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void reject() override;

private:
    bool closing_ = false;
};
