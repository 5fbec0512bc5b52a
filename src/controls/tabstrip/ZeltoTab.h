#pragma once
// ZeltoTab: a row of flat, gradient-filled tabs along the top of a framed body.  The
// host places other widgets inside it (they stay above the strip), keeps its settings
// in a property bag, and hears about it through the signals, named as its events.
#include "controls/ControlSupport.h"
#include "controls/PropertyBag.h"

#include <QFont>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <vector>

enum eTabAlignment { tTop = 0, tLeft = 1, tRight = 2, tBottom = 3 };

// One tab.  TabLeft, TabTop and TabHeight are written by every drawing.
class cTabs {
public:
    QString TabCaption;
    int TabLeft = 0;
    int TabTop = 0;
    int TabWidth = 0;
    int TabHeight = 0;
    QPixmap TabPicture;

    QPixmap TabIcon() const { return TabPicture; }
    void setTabIcon(const QPixmap &p) { TabPicture = p; }
};

class ZeltoTab : public QWidget {
    Q_OBJECT
public:
    using OLE_COLOR = zelto::controls::OLE_COLOR;
    using PropertyBag = zelto::controls::PropertyBag;

    // Left and top included, right and bottom excluded.
    struct Rect {
        int Left = 0, Top = 0, Right = 0, Bottom = 0;
        bool contains(int x, int y) const { return x >= Left && x < Right && y >= Top && y < Bottom; }
        bool operator==(const Rect &) const = default;
    };

    // A newly placed control: one tab "Tab1" of width 60 and the creation values.
    explicit ZeltoTab(QWidget *parent = nullptr);
    ~ZeltoTab() override;

    // Properties.  Every write stores the value, emits PropertyChanged with the property's
    // name and redraws, except where noted.
    int TabHeight() const { return m_TabHeight; }
    void setTabHeight(int v);
    OLE_COLOR BackColor() const { return m_BackColor; }
    void setBackColor(OLE_COLOR v);
    OLE_COLOR ForeColor() const { return m_ForeColor; }
    void setForeColor(OLE_COLOR v);
    OLE_COLOR ForeColorActive() const { return m_ForeColorActive; }
    void setForeColorActive(OLE_COLOR v);
    int TabOffset() const { return m_TabOffset; }
    void setTabOffset(int v);
    bool Is3D() const { return m_Is3D; }
    void setIs3D(bool v);
    OLE_COLOR FrameColor() const { return m_FrameColor; }
    void setFrameColor(OLE_COLOR v);
    // Per-tab properties: Index runs over the tab list; outside it they throw
    // zelto::VbError 9 (subscript out of range) and change nothing.
    int TabWidth(int Index) const;
    void setTabWidth(int Index, int v);
    QString TabCaption(int Index) const;
    void setTabCaption(int Index, const QString &v);
    QPixmap TabPicture(int Index) const;
    void setTabPicture(int Index, const QPixmap &v);
    QFont Font() const { return font(); }
    void setFont(const QFont &v);
    OLE_COLOR MaskColor() const { return m_MaskColor; }
    void setMaskColor(OLE_COLOR v);
    int NumberOfTabs() const { return m_NumberOfTabs; }
    int Alignment() const { return m_Alignment; }
    void setAlignment(int v);
    // No redraw: the colour shows at the next one.
    OLE_COLOR ForeColorHot() const { return m_ForeColorHot; }
    void setForeColorHot(OLE_COLOR v);
    int SelectedTab() const { return m_SelectedTab; }
    // Emits TabPressed even when the value is unchanged.
    void setSelectedTab(int v);

    // Methods.
    void DrawTab();
    void DrawTabTop();
    // Appends a tab and returns the new count.  An empty text gives the caption "Tab<n>";
    // the form taking a variable also writes that caption back into it.
    int AddTab(int iTabWidth = 60, const QString &sTabText = {}, const QPixmap &pTabPicture = {});
    int AddTab(int iTabWidth, QString &sTabText, const QPixmap &pTabPicture = {});
    // Removes the last tab unless only one is left; the selection is kept.
    void DeleteTab();
    // Gives every tab at least `least` pixels and room for its caption on one line at the
    // strip's font; windows call it again when their font changes.
    void FitTabWidths(int least);
    // Size of a picture in pixels, 0 x 0 for none.
    void GetPictureSize(const QPixmap &pPicture, float &picX, float &picY) const;
    void SetTabAccessKeys();
    // The first tab whose access key has the character code iKey, 0 when none.
    int GetTabAccessKey(int iKey) const;

    // State the host and the drawing share.
    QString AccessKeyString() const { return m_AccessKeyString; }
    int HotTab() const { return m_HotTab; }
    bool HasFocus() const { return m_HasFocus; }
    // The rectangle of tab Index as laid out by the last drawing (the selected tab's
    // enlarged by 2 pixels on each side); an empty one when it has none.
    Rect TabRect(int Index) const;
    Rect BodyRect() const { return m_BodyRect; }

    // The key of a caption's access key ("&Fichier" gives 'f'), a null character for none.
    static QChar AccessKeyOf(const QString &caption);

    // The host framework's calls: a new control runs UserControl_InitProperties from the
    // constructor; a saved one is then given its bag.
    void UserControl_InitProperties();
    void UserControl_ReadProperties(const PropertyBag &PropBag);
    void UserControl_WriteProperties(PropertyBag &PropBag) const;

signals:
    void TabPressed(short PreviousTab);
    void MouseIn(short Button, short Shift, float X, float Y);
    void MouseOut(short Button, short Shift, float X, float Y);
    void MouseDown(short Button, short Shift, float X, float Y);
    void MouseUp(short Button, short Shift, float X, float Y);
    // Tells the host that a saved property changed.
    void PropertyChanged(const QString &PropertyName);

protected:
    bool event(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void changeEvent(QEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void leaveEvent(QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;

private:
    cTabs &tab(int Index);
    const cTabs &tab(int Index) const;
    void checkIndex(int Index) const;
    void trackMouse(bool overControl);
    void mouseMoved(short Button, short Shift, float X, float Y, bool overControl);
    bool ownsPoint(const QPoint &p) const;

    std::vector<cTabs> m_TabList; // entry i-1 is tab i; may hold more entries than NumberOfTabs
    int m_NumberOfTabs = 0;
    int m_SelectedTab = 0;
    short m_PreviousTab = 0;
    int m_HotTab = 0;
    bool m_BodyHot = false;
    bool m_HasFocus = false;
    bool m_Captured = false;    // the mouse is "captured": the next move elsewhere is a leave
    bool m_PressedHere = false; // the release belongs to a press on the strip
    QString m_AccessKeyString;
    QList<int> m_ShortcutIds;
    std::vector<Rect> m_TabRects;
    Rect m_BodyRect;

    int m_TabHeight = 0;
    OLE_COLOR m_BackColor = 0;
    OLE_COLOR m_ForeColor = 0;
    OLE_COLOR m_ForeColorActive = 0;
    OLE_COLOR m_ForeColorHot = 0;
    OLE_COLOR m_FrameColor = 0;
    OLE_COLOR m_MaskColor = 0;
    int m_TabOffset = 0;
    bool m_Is3D = false;
    int m_Alignment = tTop;

    QImage m_Image; // the control's persistent image, shown by paintEvent
};
