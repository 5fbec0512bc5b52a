#pragma once
// The common dialog object: the caller sets properties, calls one of the Show methods and
// reads the results back from the properties.  The dialogs go through the dialog layer
// (file dialogs) or run as modal windows through zelto::dialogs::execDialog (font: objectName
// "cmDlgFont", colour: "cmDlgColor", printer: "cmDlgPrinter").
//
// Colours are Windows RGB values: red in the low byte, then green, then blue.
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <optional>

class cmDlg : public QObject {
    Q_OBJECT
    Q_PROPERTY(QWidget *hwnd READ hwnd WRITE setHwnd)
public:
    explicit cmDlg(QObject *parent = nullptr);

    // Notification header of the file dialogs' WM_NOTIFY.
    struct NMHDR {
        qintptr hwndFrom = 0;
        quintptr idFrom = 0;
        int code = 0;
    };
    static constexpr int WM_DESTROY = 2, WM_NOTIFY = 78, WM_INITDIALOG = 272;
    static constexpr int CDN_SELCHANGE = -602, CDN_FOLDERCHANGE = -603, CDN_FILEOK = -606, CDN_TYPECHANGE = -607;

    // Hooked dialog: a reference that does not own the object.
    cmDlg *HookedDialog() const { return hooked_; }
    void setHookedDialog(cmDlg *d) { hooked_ = d; }
    void ClearHookedDialog() { hooked_ = nullptr; }
    int DialogHookFunction(qintptr hDlg, int msg, qintptr wParam, qintptr lParam);
    int DialogHook(qintptr hDlg, int msg, qintptr wParam, qintptr lParam);
    // The path in a platform file dialog: none here, so always empty.
    QString GetComDlgFileName(qintptr hDlg);
    // Cut at the first NUL and trimmed of blanks; the argument is changed the same way.
    static QString NullTrim(QString &text);
    // Centres the dialog's window over the window of `owner`'s "hwnd" property, or over the
    // work area when the owner has none; left where it is when that window has no area.
    static void CenterDialog(QWidget *dialog, QObject *owner);

    int FileExt() const { return fileExt_; }
    void setFileExt(int v) { fileExt_ = v; }
    QWidget *hwnd() const { return owner_; }
    void setHwnd(QWidget *w) { owner_ = w; }

    void ShowSave();
    void ShowOpen();
    // Whether the last file dialog was closed without a choice (the name is then left as it was).
    bool Cancelled() const { return cancelled_; }
    void ShowFont();
    void ShowColor();
    bool ShowPrinter();

    int CustomColor(int index) const;
    qint32 Color() const { return color_; }
    void setColor(qint32 c) { color_ = c; }
    qint32 FontColor() const { return fontColor_; }
    void setFontColor(qint32 c) { fontColor_ = c; }
    void setFontMinSize(int v) { fontMin_ = v; }
    void setFontMaxSize(int v) { fontMax_ = v; }
    QString InitDir() const { return initDir_; }
    void setInitDir(const QString &d) { initDir_ = d; }

    // One flags field for every dialog.
    qint32 FileFlags() const { return flags_; }
    void setFileFlags(qint32 f) { flags_ = f; }
    qint32 flags() const { return flags_; }
    void setFlags(qint32 f) { flags_ = f; }
    qint32 FontFlags() const { return flags_; }
    void setFontFlags(qint32 f) { flags_ = f; }
    qint32 ColorFlags() const { return flags_; }
    void setColorFlags(qint32 f) { flags_ = f; }

    // Descriptions and patterns with "|" between them.
    QString Filter() const;
    void setFilter(const QString &f);
    int FilterIndex() const { return filterIndex_; }
    void setFilterIndex(int i) { filterIndex_ = i; }
    QString FileTitle() const { return fileTitle_; }
    void setFileTitle(const QString &t) { fileTitle_ = t; }
    QString fileName() const { return fileName_; }
    void setFileName(const QString &n) { fileName_ = n; }
    QString DialogTitle() const { return dialogTitle_; }
    void setDialogTitle(const QString &t) { dialogTitle_ = t; }
    QString DefaultExt() const { return defaultExt_; }
    void setDefaultExt(const QString &e) { defaultExt_ = e; }
    bool CancelError() const { return cancelError_; }
    void setCancelError(bool b) { cancelError_ = b; }

    bool FontBold() { return Font().bold(); }
    void setFontBold(bool b) { Font().setBold(b); }
    bool FontItalic() { return Font().italic(); }
    void setFontItalic(bool b) { Font().setItalic(b); }
    QString FontName() { return Font().family(); }
    void setFontName(const QString &n) { Font().setFamily(n); }
    int FontSize() { return qRound(Font().pointSizeF()); }
    void setFontSize(int s) { Font().setPointSize(s); }
    QFont &Font();
    void setFont(const QFont &f) { font_ = f; }

    bool Hook() const { return hook_; }
    void setHook(bool h) { hook_ = h; }

signals:
    void InitDialog(qintptr hDlg);
    void FileChange(qintptr hDlg);
    void FolderChange(qintptr hDlg);
    void TypeChange(qintptr hDlg);
    void DialogClose();

private:
    void showFile(bool save);
    QString qtFilter() const;

    bool cancelError_ = false;
    bool cancelled_ = false;
    QString defaultExt_, dialogTitle_, fileName_, fileTitle_;
    int filterIndex_ = 1;
    QString filter_;
    qint32 flags_ = 0;
    QString initDir_;
    QPointer<QWidget> owner_;
    int fileExt_ = 0;
    int fontMin_ = 0, fontMax_ = 0;
    qint32 fontColor_ = 0, color_ = 0;
    std::array<qint32, 16> customColors_;
    std::optional<QFont> font_;
    QPointer<cmDlg> hooked_;
    bool hook_ = false;
};
