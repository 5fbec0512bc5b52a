#pragma once
// The picture box's property page: it only says what the control is.
#include <QDialog>
#include <QList>

class QGroupBox;
class QLabel;
class QPushButton;

class ZScrollPictBoxProp : public QDialog {
    Q_OBJECT
public:
    explicit ZScrollPictBoxProp(QWidget *parent = nullptr);

    // Shows the page for the host's selected controls through the dialog layer.
    static int ShowPage(const QList<QObject *> &selectedControls, QWidget *parent = nullptr);

    QList<QObject *> SelectedControls;
    void SelectionChanged();
    bool Changed() const { return false; }

    QGroupBox *Frame1 = nullptr;
    QLabel *Label1 = nullptr;
    QPushButton *cmdOK = nullptr;
    QPushButton *cmdCancel = nullptr;
    QPushButton *cmdApply = nullptr;
};
