#pragma once
// A host window that places both controls as a program does: the tab strip loaded from
// saved settings with a button inside it, and the picture box showing a large picture.
#include <QWidget>

class QPushButton;
class ZeltoScrollPictBox;
class ZeltoTab;

class DemoHost : public QWidget {
    Q_OBJECT
public:
    DemoHost();

    // A picture whose every pixel tells where it is: red and green the column, blue the row.
    static QPixmap numberedPicture(int width, int height);

    ZeltoTab *ZeltoTab1 = nullptr;
    QPushButton *cmdInside = nullptr;
    ZeltoScrollPictBox *Preview = nullptr;
};
