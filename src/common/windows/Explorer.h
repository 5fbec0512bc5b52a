#pragma once
// The viewer window: a local file (HTML, text, picture) in a browser that runs no script
// and loads nothing from the network, or a DICOM image (.DCM, .V2).  Web addresses are
// handed to the desktop's browser and the window is not shown for them.
#include <QDialog>
#include <QString>
#include "platform/textcontrol/PageRoad.h"

#include <QTextBrowser>
#include <array>
#include <optional>

class QFrame;
class QLabel;
class QLineEdit;
class QToolButton;
class DicomView;

// What the viewer shows: an address or a file path.
extern QString ExplorerTarget;

// HTML and XHTML pages, by name or by content: the viewer shows them as pages, with no
// script and no remote load.
bool IsWebPage(const QString &path);

// A QTextBrowser that shows local files only: remote resources are not fetched, a page's
// pictures and style sheets come only from its own folder, and links to web addresses go
// to the desktop's browser. A link, back, forward or a reload reaches only files inside the
// folder of the file that was asked for; a link to anything outside it is not followed.
class LocalBrowser : public QTextBrowser {
    Q_OBJECT
public:
    explicit LocalBrowser(QWidget *parent = nullptr);
    // Shows a local file (its folder is then the one the links may reach; a page is read and
    // built off the window's thread, as the message views read one) or hands a web address
    // to the desktop; false when it did neither.
    bool Navigate(const QString &address);
    QString LocationURL() const;
    QVariant loadResource(int type, const QUrl &name) override;
    // Waits, the window's events running, until the page being built is on show whole.
    void FinishLoading();
signals:
    void NavigateComplete(const QString &address);

protected:
    // The selection as the clipboard takes it (ViewCopy.h).
    QMimeData *createMimeDataFromSelection() const override;
    // setSource and reload pass here: nothing outside the folder is shown or recorded.
    void doSetSource(const QUrl &name, QTextDocument::ResourceType type) override;

private:
    bool inside(const QUrl &url) const;
    bool showFile(const QString &path);
    QUrl root_;   // the folder of the file asked for: links stay inside it
    QUrl folder_; // of the page or picture on show
    // A page file named to loadResource, read and shown once Qt has done with its stand-in.
    struct PageFile {
        QString path;
        bool html = false;
    };
    std::optional<PageFile> pending_;
};

class Explorer : public QDialog {
    Q_OBJECT
public:
    explicit Explorer(QWidget *parent = nullptr);
    static Explorer &instance();

    // Runs Load and shows the window modally; a web target only opens the desktop's browser.
    int ShowModal();

    bool IsExplorer = false; // hides the address band
    QString Titre;

    QFrame *Picture1;
    QLabel *Label2;
    QLabel *Label1;
    QLineEdit *Text1;
    std::array<QToolButton *, 4> Command1;
    QFrame *Frame1;
    LocalBrowser *WebBrowser1;
    DicomView *ezDICOMX1;

    static bool IsDicomTarget(const QString &target);

public slots:
    void Command1_Click(int index);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void Form_Load();
    void bringToTop();
};
