#pragma once
// "Choix du Cryptage....": which encryption an encrypted send uses. Each of the three
// buttons sets ZeltoCryptChosen and ApicryptChosen and closes the window; nothing else
// closes it (a beep answers).
#include <QDialog>
#include <array>

class QPushButton;

class frmChoixCrypt : public QDialog {
    Q_OBJECT
public:
    // Loads the window, shows it modally and unloads it.
    static int Show(QWidget *owner = nullptr);

    explicit frmChoixCrypt(QWidget *owner = nullptr);

    // 0 "Sans", 1 "ZeltoCrypt", 2 "ApiCrypt©".
    std::array<QPushButton *, 3> Command1{};

    void Command1_Click(int index);

protected:
    void closeEvent(QCloseEvent *e) override;
    void reject() override;

private:
    bool chosen_ = false;
};
