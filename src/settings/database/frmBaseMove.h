#pragma once
// "Choix d'une base de données": asks whether the new data folder receives a copy of the
// current mail database or a new, empty one, and puts it there on "&Ok".
#include <QDialog>

class QLabel;
class QPushButton;
class QRadioButton;

class frmBaseMove : public QDialog {
    Q_OBJECT
public:
    explicit frmBaseMove(QWidget *parent = nullptr);

    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QRadioButton *ReyOptionButton1[2] = {}; // 0 a new base, 1 a copy of the current one
    QPushButton *ReyCommand1 = nullptr;

    // True when "&Ok" could not put a base into the folder (the user was told).
    bool Failed = false;

    void ReyCommand1_Click();
};
