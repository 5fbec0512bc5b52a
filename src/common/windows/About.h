#pragma once
// The about box: program name and version, copyright, a news ticker with links, and the
// machine's memory, user and computer names.
#include <QDialog>
#include <QString>
#include <array>

class QFrame;
class QLabel;
class QPushButton;
class QTextEdit;
class NewsTicker;

class About : public QDialog {
    Q_OBJECT
public:
    explicit About(QWidget *parent = nullptr);
    static About &instance();

    // Loads the window afresh and shows it modally.
    int ShowModal();

    std::array<QLabel *, 2> Picture1;
    std::array<QLabel *, 2> Label1; // element 1: the program name
    QLabel *Label2, *Label3, *Label4;
    QPushButton *Command1;
    std::array<QFrame *, 2> Line1;
    NewsTicker *NewsTicker1;
    QTextEdit *Thanks;
    QLabel *Label5, *Label6, *Label8, *Label9;
    std::array<QLabel *, 4> lblAbout;

    struct MemoryStatus {
        qint64 totalPhysical = 0; // bytes
        int memoryLoad = 0;       // percent in use
    };
    // From the text of /proc/meminfo.
    static MemoryStatus ReadMemoryStatus(const QString &meminfo);
    // "524 288 Ko" for 536,870,912 bytes, grouped as in France.
    static QString PhysicalMemoryText(qint64 totalBytes);
    // "63% Libre" for a load of 37 %.
    static QString FreeMemoryText(int memoryLoad);

public slots:
    void Command1_Click();
    void NewsTicker1_Click(int item, const QString &itemText, const QString &link);
    void Picture1_Click(int index);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Brought above every other window each time it is activated.
    bool event(QEvent *e) override;

private:
    void Form_Load();
};
