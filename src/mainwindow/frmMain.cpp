// The main window's controls and menus as designed; sizes in twips.
#include "mainwindow/frmMain.h"

#include "common/misc/TextRoom.h"
#include "common/smallwindows/Forms.h"
#include "common/smallwindows/Pictures.h"
#include "common/windows/DicomView.h"
#include "controls/ControlSupport.h"
#include "controls/scrollpicture/ZeltoScrollPictBox.h"
#include "controls/tabstrip/ZeltoTab.h"

#include <QAction>
#include <QTimer>
#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QTabBar>
#include <QTextBrowser>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>

using Forms::SetTwips;
using zelto::controls::oleRgb;

namespace {

// Sets the object name and returns the same widget, so creating, naming and storing fit in one
// expression.
template <typename T>
T *named(T *w, const QString &name)
{
    w->setObjectName(name);
    return w;
}

// Builds control-array names: indexed("MsgTool", 3) gives "MsgTool_3".
QString indexed(const char *name, int i)
{
    return QStringLiteral("%1_%2").arg(QLatin1String(name)).arg(i);
}

void setBackground(QWidget *w, const QColor &c)
{
    // Without autoFillBackground, a child widget does not paint the Window colour set in its
    // palette.
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, c);
    w->setPalette(pal);
}

} // namespace

// ---------------------------------------------------------------------- TabStripBox

TabStripBox::TabStripBox(QWidget *parent)
    : QWidget(parent)
{
    // Only the tab bar is made here; the corner widgets arrive later through setCornerWidgets().
    Tabs = named(new QTabBar(this), QStringLiteral("TabStrip1Tabs"));
    Tabs->addTab(QStringLiteral("Message"));
    Tabs->addTab(QStringLiteral("Pièces Jointes"));
    // No base line and no stretching, so the tabs keep their natural width, which layoutCorner()
    // reads from sizeHint().
    Tabs->setDrawBase(false);
    Tabs->setExpanding(false);
}

void TabStripBox::setCornerWidgets(const QList<QWidget *> &widgets)
{
    // The list order is the left-to-right order of the layout; reparenting puts the widgets into
    // this box's coordinates.
    corner_ = widgets;
    for (QWidget *w : corner_)
        w->setParent(this);
    layoutCorner();
}

void TabStripBox::layoutCorner()
{
    // The tabs take their own width; the corner widgets line up from the right end of the
    // row and go to a row of their own under the tabs when they would cover a tab.
    const int rowHeight = Tabs->sizeHint().height();
    // Clamped so that a narrow box never gives the tab bar a geometry wider than the box itself.
    const int tabsWidth = std::min(Tabs->sizeHint().width(), width());
    Tabs->setGeometry(0, 0, tabsWidth, rowHeight);
    // A read-only box used as a caption ("Zoom :") is as wide as its text.
    const auto widthOf = [](QWidget *w) {
        if (auto *edit = qobject_cast<QLineEdit *>(w); edit && edit->isReadOnly())
            return std::max(w->minimumWidth(), w->fontMetrics().horizontalAdvance(edit->text()) + 8);
        // Other widgets take their size hint, bounded by their own minimum and maximum widths.
        return qBound(w->minimumWidth(), w->sizeHint().width(), w->maximumWidth());
    };
    int needed = 0;
    // Each shown widget costs its width plus a 6-pixel gap; hidden ones, such as ExportHPRIM until
    // it is shown, cost nothing.
    for (QWidget *w : corner_)
        if (!w->isHidden())
            needed += widthOf(w) + 6;
    // Too wide even for a row of their own, the first ones stay at the end of the tab row.
    const bool ownRow = tabsWidth + 4 + needed > width() - 4;
    int keptInTabRow = 0;
    if (ownRow) {
        // Shown widgets are counted from the first one as kept in the tab row until the rest fits
        // within width()-8; for example, 700 needed in a 600 box drops leading widgets until at
        // most 592 remain.
        int rest = needed;
        for (QWidget *w : corner_) {
            if (rest <= width() - 8)
                break;
            if (!w->isHidden()) {
                rest -= widthOf(w) + 6;
                ++keptInTabRow;
            }
        }
    }
    int top = 0;
    int cornerHeight = rowHeight;
    // On their own row, the height is the tallest shown hint, and the row starts right under the
    // tabs.
    if (ownRow) {
        cornerHeight = 0;
        for (QWidget *w : corner_)
            if (!w->isHidden())
                cornerHeight = std::max(cornerHeight, w->sizeHint().height());
        top = rowHeight;
    }
    // header_ is the band above the frame: the tab row alone, or the tab row plus the corner row
    // plus 2. A change emits HeaderChanged so the window can lay out the views below again.
    const int header = ownRow ? rowHeight + cornerHeight + 2 : rowHeight;
    if (header != header_) {
        header_ = header;
        emit HeaderChanged();
    }
    // Widgets are placed right to left, starting 4 pixels inside the right edge.
    int right = width() - 4;
    int shown = 0;
    for (QWidget *w : corner_)
        shown += w->isHidden() ? 0 : 1;
    for (auto it = corner_.rbegin(); it != corner_.rend(); ++it) {
        QWidget *w = *it;
        if (w->isHidden())
            continue;
        const QSize hint = w->sizeHint();
        const int wWidth = widthOf(w);
        // shown counts down the visible widgets still to place. When it equals keptInTabRow, this
        // widget and the ones before it are the kept ones, so the cursor jumps back to the tab
        // row's right end. With keptInTabRow at 0, this never happens.
        if (shown-- == keptInTabRow) {
            // The ones kept in the tab row line up from its right end.
            right = width() - 4;
            top = 0;
            cornerHeight = rowHeight;
        }
        right -= wWidth;
        // Each widget is centred vertically in its row.
        w->setGeometry(right, top + (cornerHeight - hint.height()) / 2, wWidth, hint.height());
        right -= 6;
    }
}

QRect TabStripBox::ClientRect() const
{
    const int top = header_;
    // Given in the parent's coordinates (x() and y() added), below the header and 2 pixels inside
    // the frame; qMax keeps a tiny box from giving a negative size.
    return QRect(x() + 2, y() + top + 2, qMax(0, width() - 4), qMax(0, height() - top - 4));
}

void TabStripBox::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    layoutCorner();
}

bool TabStripBox::event(QEvent *e)
{
    // A corner widget shown or hidden, or a new font, lays the row out again.
    if (e->type() == QEvent::LayoutRequest || e->type() == QEvent::FontChange)
        layoutCorner();
    return QWidget::event(e);
}

void TabStripBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const int top = header_;
    p.setPen(palette().color(QPalette::Mid));
    // The frame starts under the header, so it moves down when the corner row appears.
    p.drawRect(0, top, width() - 1, height() - top - 1);
}

// ---------------------------------------------------------------------- frmMain

void frmMain::designControls()
{
    // The title band: three tabs choosing the ribbon's row of buttons, the title image and
    // icon, and the window's own caption buttons at its right end.
    ZeltoTab1 = named(new ZeltoTab(this), QStringLiteral("ZeltoTab1"));
    // Tab index 1 is set up in place; the Edition and Outils tabs are then appended at 80 pixels
    // each.
    ZeltoTab1->setTabCaption(1, QStringLiteral("&Messages"));
    ZeltoTab1->setTabWidth(1, 80);
    QString caption = QStringLiteral("&Edition");
    ZeltoTab1->AddTab(80, caption);
    caption = QStringLiteral("&Outils");
    ZeltoTab1->AddTab(80, caption);
    ZeltoTab1->setAlignment(0);
    ZeltoTab1->setTabHeight(30);
    ZeltoTab1->setTabOffset(38);
    ZeltoTab1->setIs3D(true);
    ZeltoTab1->setBackColor(oleRgb(64, 96, 192));
    ZeltoTab1->setForeColor(oleRgb(192, 192, 192));
    ZeltoTab1->setForeColorActive(oleRgb(224, 224, 224));
    ZeltoTab1->setForeColorHot(oleRgb(255, 192, 128));
    ZeltoTab1->setFrameColor(oleRgb(192, 192, 255));
    ZeltoTab1->setMaskColor(oleRgb(255, 0, 255));
    QFont tabFont(QStringLiteral("MS Sans Serif"));
    // 8.25 is a fractional point size, so it needs setPointSizeF.
    tabFont.setPointSizeF(8.25);
    ZeltoTab1->setFont(tabFont);
    // The band is 1050 twips tall, the same top at which the left panel and the reading-pane
    // controls start.
    SetTwips(ZeltoTab1, 0, 0, 15960, 1050);

    Image2 = named(new QLabel(ZeltoTab1), QStringLiteral("Image2"));
    Image2->setPixmap(Pictures::TitleImage());
    // Pixel geometry inside the tab control, unlike the SetTwips calls that use twips.
    Image2->setGeometry(300, 3, 130, 23);
    Vista = named(new QLabel(ZeltoTab1), QStringLiteral("Vista"));
    Vista->setPixmap(Pictures::TitleIcon());
    Vista->setGeometry(0, 12, 37, 37);
    Vista->setToolTip(QStringLiteral("Menu : cliquer à droite"));

    QStyle *style = QApplication::style();
    // Only buttons with inRow true are placed in the ribbon row at y=33; the Edition and Outils
    // groups are made at y=330 instead.
    auto ribbon = [&](const char *group, int i, int left, const QString &tip, QStyle::StandardPixmap icon, bool inRow) {
        auto *b = named(new QToolButton(ZeltoTab1), indexed(group, i));
        b->setToolTip(tip);
        b->setIcon(style->standardIcon(icon));
        b->setAutoRaise(true);
        b->setGeometry(left, inRow ? 33 : 330, 31, 31);
        return b;
    };
    const struct {
        int left;
        const char *tip;
        QStyle::StandardPixmap icon;
    } msg[] = {
        {42, "Nouveau message", QStyle::SP_FileIcon},
        {75, "Nouveau contact", QStyle::SP_FileDialogNewFolder},
        {108, "Rechercher un contact", QStyle::SP_FileDialogContentsView},
        {150, "Marquer le message comme lu", QStyle::SP_DialogApplyButton},
        {183, "Marquer le message comme non lu", QStyle::SP_DialogResetButton},
        {258, "Transférer le message...", QStyle::SP_ArrowForward},
        {216, "Archiver les messages lus...", QStyle::SP_DriveHDIcon},
        {297, "Afficher la biologie sous forme de tableau", QStyle::SP_FileDialogDetailedView},
        {327, "Afficher le tableau des valeurs hors normes", QStyle::SP_MessageBoxWarning},
        {372, "Importer dans Pravena des fichiers HPRIM de puis un dossier", QStyle::SP_DialogOpenButton},
    };
    // Entries 7 to 9 (the lab-value tables and the HPRIM import) start hidden.
    for (int i = 0; i < 10; ++i) {
        MsgTool[i] = ribbon("MsgTool", i, msg[i].left, QString::fromUtf8(msg[i].tip), msg[i].icon, true);
        if (i >= 7)
            MsgTool[i]->hide();
    }
    const struct {
        int left;
        const char *tip;
        QStyle::StandardPixmap icon;
    } edit[] = {{42, "Copier", QStyle::SP_FileDialogListView},
                {75, "Sélectionner tout", QStyle::SP_DialogYesButton},
                {111, "sauver le texte de l'e-mail", QStyle::SP_DialogSaveButton},
                {147, "Vider les messages supprimés", QStyle::SP_TrashIcon}};
    for (int i = 0; i < 4; ++i)
        EditTools[i] = ribbon("EditTools", i, edit[i].left, QString::fromUtf8(edit[i].tip), edit[i].icon, false);
    const struct {
        int left;
        const char *tip;
        QStyle::StandardPixmap icon;
    } tools[] = {{42, "Options...", QStyle::SP_FileDialogInfoView},
                 {78, "Comptes...", QStyle::SP_DirHomeIcon},
                 {114, "Aide...", QStyle::SP_DialogHelpButton},
                 {171, "Quitter !", QStyle::SP_DialogCloseButton}};
    for (int i = 0; i < 4; ++i) {
        OptionTool[i] = ribbon("OptionTool", i, tools[i].left, QString::fromUtf8(tools[i].tip), tools[i].icon, false);
        // i is captured by value, so each button passes its own index to OptionTool_Click.
        connect(OptionTool[i], &QToolButton::clicked, this, [this, i] { OptionTool_Click(i); });
    }

    auto captionButton = [&](const QString &name, const QString &tip, const QString &picture) {
        auto *b = named(new QToolButton(ZeltoTab1), name);
        b->setToolTip(tip);
        b->setIcon(Pictures::CaptionPicture(picture));
        b->setIconSize(QSize(28, 28));
        b->setAutoRaise(true);
        // Only the size counts here: every caption button gets a 420-twip square at origin 0,0 and
        // starts hidden.
        SetTwips(b, 0, 0, 420, 420);
        b->hide();
        return b;
    };
    ReyCommand1 = captionButton(QStringLiteral("ReyCommand1"), QStringLiteral("Fermer"), QStringLiteral("close"));
    ReyCommand2[0] = captionButton(QStringLiteral("ReyCommand2_0"), QStringLiteral("Plein écran"), QStringLiteral("maximize"));
    ReyCommand2[1] = captionButton(QStringLiteral("ReyCommand2_1"), QStringLiteral("Taille normale"), QStringLiteral("restore"));
    ReyCommand3 = captionButton(QStringLiteral("ReyCommand3"), QStringLiteral("Réduire"), QStringLiteral("minimize"));
    ReyCommand4 = captionButton(QStringLiteral("ReyCommand4"), QStringLiteral("Menu..."), QStringLiteral("menu"));
    connect(ReyCommand1, &QToolButton::clicked, this, &frmMain::ReyCommand1_Click);
    // Both ReyCommand2 buttons go to the same slot, which receives no index.
    for (QToolButton *b : ReyCommand2)
        connect(b, &QToolButton::clicked, this, &frmMain::ReyCommand2_Click);
    connect(ReyCommand3, &QToolButton::clicked, this, &frmMain::ReyCommand3_Click);
    connect(ReyCommand4, &QToolButton::clicked, this, &frmMain::ReyCommand4_Click);

    // The left panel of picture buttons.
    Picture1 = named(new QFrame(this), QStringLiteral("Picture1"));
    setBackground(Picture1, QColor(218, 223, 255));
    // Starts under the title band.
    SetTwips(Picture1, 0, 1050, 1500, 9705);
    // The last parameter is ignored. The label sits under the 96-pixel picture, as wide as the
    // panel and 32 pixels tall.
    auto pictureButton = [&](const char *box, const char *label, const QString &text, int top, int) {
        auto *b = named(new QLabel(Picture1), QLatin1String(box));
        b->setGeometry(0, top, 96, 96);
        setBackground(b, QColor(218, 223, 255));
        auto *l = named(new QLabel(text, Picture1), QLatin1String(label));
        l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        l->setWordWrap(true);
        // Picture1->width() is read here, so the panel's SetTwips must come before these calls.
        l->setGeometry(0, top + 96, Picture1->width(), 32);
        return std::pair{b, l};
    };
    std::tie(ImgRecuiter, lblRecruiters) =
        pictureButton("ImgRecuiter", "lblRecruiters", QStringLiteral("Recevoir les e-mails"), 0, 3);
    std::tie(imgQuery, lblQuery) = pictureButton("imgQuery", "lblQuery", QStringLiteral("Créer un e-mail"), 132, 3);
    std::tie(Image1, Label1) = pictureButton("Image1", "Label1", QStringLiteral("Poster la boite d'envoi"), 258, 6);
    std::tie(imgPrevious, lblPreviousQuery) =
        pictureButton("imgPrevious", "lblPreviousQuery", QStringLiteral("Contacts"), 387, 3);
    // The index order differs from the placement order: index 0 is the "Créer un e-mail" picture
    // at top 132, and index 1 is the receive picture at top 0.
    Buttons[0] = {imgQuery, lblQuery, &PNG1NB, &PNG1, false, {}};
    Buttons[1] = {ImgRecuiter, lblRecruiters, &PNG2NB, &PNG2, false, {}};
    Buttons[2] = {Image1, Label1, &PNG3NB, &PNG3, false, {}};
    Buttons[3] = {imgPrevious, lblPreviousQuery, &PNG4NB, &PNG4, false, {}};

    // The automatic export of unread messages, in the ribbon's row while it is offered.
    Command3 = named(new QPushButton(QStringLiteral("Exporter tous les messages nons lus"), ZeltoTab1), QStringLiteral("Command3"));
    // Parented to the tab control and placed in the ribbon row at y=33, to the right of the
    // message tools.
    Command3->setGeometry(420, 33, 240, 31);
    Command3->hide();
    for (int i = 0; i < 2; ++i) {
        // Made hidden, with no text or geometry.
        Tableur[i] = named(new QPushButton(Picture1), indexed("Tableur", i));
        Tableur[i]->hide();
    }

    // The folder tree, the message buttons and the message list.
    Frame4 = named(new QGroupBox(QStringLiteral("Messages"), this), QStringLiteral("Frame4"));
    // Ends where the reading pane's tab strip starts.
    SetTwips(Frame4, 1530, 1080, 10380, 2880);
    // treeView_ keeps the ChoosingView type, while TV1 is the plain QTreeWidget pointer to the
    // same widget.
    treeView_ = named(new ChoosingView<QTreeWidget>(Frame4), QStringLiteral("TV1"));
    TV1 = treeView_;
    TV1->setHeaderHidden(true);
    TV1->setIconSize(QSize(16, 16));
    SetTwips(TV1, 90, 225, 3240, 2580);
    const struct {
        const char *tip;
        QStyle::StandardPixmap icon;
    } msgButtons[] = {{"Nouveau message", QStyle::SP_FileIcon},
                      {"Répondre au message", QStyle::SP_ArrowBack},
                      {"Répondre à Tous...", QStyle::SP_ArrowLeft},
                      {"Imprimer le message", QStyle::SP_DialogSaveButton},
                      {"Supprimer le message", QStyle::SP_TrashIcon}};
    for (int i = 0; i < 5; ++i) {
        Command2[i] = named(new QToolButton(Frame4), indexed("Command2", i));
        Command2[i]->setToolTip(QString::fromUtf8(msgButtons[i].tip));
        Command2[i]->setIcon(style->standardIcon(msgButtons[i].icon));
        // A column of five 34-pixel buttons, 35 pixels apart, at 3420 twips converted to pixels,
        // just right of the tree's 90+3240=3330 twips.
        Command2[i]->setGeometry(Forms::toPixels(3420), 15 + i * 35, 34, 34);
    }
    // The print button's standard icon is replaced by the program's printer picture.
    Command2[3]->setIcon(Pictures::PrinterPicture());
    designList();

    // The reading pane: tabs, the two message views and the attachment panel.
    TabStrip1 = named(new TabStripBox(this), QStringLiteral("TabStrip1"));
    SetTwips(TabStrip1, 1530, 3960, 11775, 4005);
    connect(TabStrip1, &TabStripBox::HeaderChanged, this, [this] {
        // HeaderChanged can fire during a resize or layout pass; the zero-delay timer moves
        // Form_Resize to the event loop, and a hidden window is skipped.
        QTimer::singleShot(0, this, [this] {
            if (isVisible()) Form_Resize();
        });
    });
    // The view settings and the export button sit at the right of the reading pane's tabs.
    ExportHPRIM = named(new QPushButton(QStringLiteral("E&xporter HPRIM")), QStringLiteral("ExportHPRIM"));
    ExportHPRIM->hide();
    CheckHTML = named(new QCheckBox(QStringLiteral("Affichage HTML")), QStringLiteral("CheckHTML"));
    Fonte = named(new QCheckBox(QStringLiteral("Fonte Courier")), QStringLiteral("Fonte"));
    connect(Fonte, &QCheckBox::clicked, this, [this] { Fonte_Click(); });
    Text1 = named(new QLineEdit(QStringLiteral("Zoom :")), QStringLiteral("Text1"));
    Text1->setReadOnly(true);
    Text1->setFrame(false);
    Text1->setMinimumWidth(44);
    Slider1 = named(new QSlider(Qt::Horizontal), QStringLiteral("Slider1"));
    // ZoomPercent adds 50, so this range gives 50% to 250%, and the stored default of 100 gives
    // the 150% shown.
    Slider1->setRange(0, 200);
    Slider1->setValue(0);
    Slider1->setMinimumWidth(100);
    Zoom = named(new QLabel(QStringLiteral("150%")), QStringLiteral("Zoom"));
    Zoom->setMinimumWidth(40);
    // This order is the left-to-right order. When space runs short, the widgets kept in the tab
    // row are taken from the front of this list, starting with ExportHPRIM.
    TabStrip1->setCornerWidgets({ExportHPRIM, CheckHTML, Fonte, Text1, Slider1, Zoom});
    designViews();
    WebBrowser1 = named(new QTextBrowser(this), QStringLiteral("WebBrowser1_0"));
    // With setOpenLinks(false), a clicked link does not replace the content; only anchorClicked is
    // emitted.
    WebBrowser1->setOpenLinks(false);
    WebBrowser1->hide();

    Frame5 = named(new QGroupBox(this), QStringLiteral("Frame5"));
    SetTwips(Frame5, 1575, 4365, 10260, 3525);
    // Opaque: the message views lie under it.
    Frame5->setAutoFillBackground(true);
    lvAttachments = named(new QTreeWidget(Frame5), QStringLiteral("lvAttachments"));
    lvAttachments->setRootIsDecorated(false);
    lvAttachments->setHeaderLabels({QStringLiteral("Nom de Fichier"), QStringLiteral("Taille")});
    TextRoom::ShowBeginningsOnly(lvAttachments);
    SetTwips(lvAttachments, 90, 180, 3600, 2900);
    // The size column stays in sight; the name takes what is left.
    lvAttachments->header()->setStretchLastSection(false);
    lvAttachments->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    lvAttachments->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    Preview = named(new ZeltoScrollPictBox(Frame5), QStringLiteral("Preview"));
    SetTwips(Preview, 5310, 180, 4875, 3300);
    PreView1 = named(new QLabel(Frame5), QStringLiteral("PreView1"));
    PreView1->setScaledContents(true);
    // PreView1, TXTextPreview and ezDICOMX1 copy Preview's rectangle, so they must be placed after
    // Preview's SetTwips.
    PreView1->setGeometry(Preview->geometry());
    PreView1->hide();
    PreView2 = named(new QLabel(Frame5), QStringLiteral("PreView2"));
    PreView2->hide();
    TXTextPreview = named(new zelto::TextControl(Frame5), QStringLiteral("TXTextPreview"));
    TXTextPreview->setReadOnly(true);
    TXTextPreview->setToolTip(QStringLiteral("Pour exporter ce texte vers votre fichier médical, faites un double clic "
                                             "sur le nom du patient..."));
    TXTextPreview->setGeometry(Preview->geometry());
    TXTextPreview->hide();
    ezDICOMX1 = named(new DicomView(Frame5), QStringLiteral("ezDICOMX1"));
    ezDICOMX1->setGeometry(Preview->geometry());
    ezDICOMX1->hide();
    Check1 = named(new QCheckBox(QStringLiteral("Ajuster ->"), Frame5), QStringLiteral("Check1"));
    SetTwips(Check1, 90, 3120, 1100, 255);
    Check1->hide();
    Label3 = named(new QLabel(QStringLiteral("la pièce jointe à la taille de de la fenêtre"), Frame5), QStringLiteral("Label3"));
    SetTwips(Label3, 1200, 3120, 3000, 255);
    Label3->hide();
    cmdSave = named(new QPushButton(QStringLiteral("&Sauver sous..."), Frame5), QStringLiteral("cmdSave"));
    SetTwips(cmdSave, 3750, 180, 1440, 375);
    ExportPJ = named(new QPushButton(QStringLiteral("Exporter HPRIM"), Frame5), QStringLiteral("ExportPJ"));
    ExportPJ->setToolTip(QStringLiteral("Affecte le contenu de la pièce jointe à une fiche patient...."));
    SetTwips(ExportPJ, 3750, 615, 1440, 375);
    ExportPJ->hide();
    // The whole attachment panel starts hidden, and designAttachments() runs once all its children
    // exist.
    Frame5->hide();
    designAttachments();

    lstStatus = named(new QListWidget(this), QStringLiteral("lstStatus"));
    SetTwips(lstStatus, 1530, 7965, 10380, 645);
    Command1 = named(new QPushButton(this), QStringLiteral("Command1"));
    Command1->hide();

    // Folder pictures 1 to 5 are appended first, then an empty pixmap is prepended, so
    // ImageList1[i] is picture i and index 0 is blank.
    for (int i = 1; i <= 5; ++i)
        ImageList1.append(Pictures::FolderPicture(i));
    ImageList1.prepend(QPixmap());
    // imlLV2 holds the two sort arrows at indices 0 and 1.
    imlLV2 = {Pictures::SortArrow(0), Pictures::SortArrow(1)};

    Timer1.setObjectName(QStringLiteral("Timer1"));
    Timer2.setObjectName(QStringLiteral("Timer2"));
    // Only the intervals (5 s and 60 s) are set; neither timer is started here.
    Timer1.setInterval(5000);
    Timer2.setInterval(60000);
}

void frmMain::designMenus()
{
    auto menu = [this](QMenu *parent, const char *name, const QString &title) {
        // A null parent makes a free-standing popup owned by the window; otherwise the new menu is
        // a submenu of the parent.
        auto *m = parent ? parent->addMenu(title) : new QMenu(title, this);
        m->setObjectName(QLatin1String(name));
        // The name goes on both the menu and its action, so a lookup by name finds either one.
        m->menuAction()->setObjectName(QLatin1String(name));
        return m;
    };
    auto entry = [](QMenu *parent, const char *name, const QString &text) {
        QAction *a = parent->addAction(text);
        a->setObjectName(QLatin1String(name));
        return a;
    };
    // Separators are actions too, so they also get names.
    auto separator = [](QMenu *parent, const char *name) { parent->addSeparator()->setObjectName(QLatin1String(name)); };

    mnuMenu = menu(nullptr, "mnuMenu", QStringLiteral("Menu"));
    mnuFile = menu(mnuMenu, "mnuFile", QStringLiteral("&Fichier"));
    QMenu *mnuFileNew = menu(mnuFile, "mnuFileNew", QStringLiteral("&Nouveau"));
    entry(mnuFileNew, "mnuFileNewMessage", QStringLiteral("&Message de courrier"));
    entry(mnuFileNew, "mnuFileNewContact", QStringLiteral("&Contact"));
    separator(mnuFile, "MnuFileSep1");
    entry(mnuFile, "mnuAdressBook", QStringLiteral("&Carnet d'adresse..."));
    separator(mnuFile, "mnuFileSep2");
    entry(mnuFile, "mnuArchiver", QStringLiteral("&Archiver..."));
    separator(mnuFile, "mnuFileSep3");
    mnuMaintenance = entry(mnuFile, "mnuMaintenance", QStringLiteral("&Maintenance de la base de données"));
    separator(mnuFile, "Strich");
    m_Exit = entry(mnuFile, "m_Exit", QStringLiteral("Quitter"));

    mnuEdit = menu(mnuMenu, "mnuEdit", QStringLiteral("&Edition"));
    entry(mnuEdit, "mnuCopy", QStringLiteral("Copier"))->setShortcut(QKeySequence(QStringLiteral("Ctrl+C")));
    entry(mnuEdit, "mnuSelectAll", QStringLiteral("Sélectionner tout"))->setShortcut(QKeySequence(QStringLiteral("Ctrl+A")));

    m_Messages = menu(mnuMenu, "m_Messages", QStringLiteral("&Messages"));
    cmdCheckMailbox = menu(m_Messages, "cmdCheckMailbox", QStringLiteral("Rechercher les nouveaux messages"));
    QAction *all = entry(cmdCheckMailbox, "mnuEmail_0", QStringLiteral("de tous les comptes"));
    // Only the "all accounts" entry exists at index 0 of mnuEmail, and its click passes 0.
    connect(all, &QAction::triggered, this, [this] { mnuEmail_Click(0); });
    mnuEmail.append(all);
    entry(m_Messages, "cmdnewMail", QStringLiteral("Créer un nouvel e-mail"));
    entry(m_Messages, "m_SaveMessage", QStringLiteral("Sauver le texte de l'e-mail"));
    entry(m_Messages, "cmdDelselMessage", QStringLiteral("Effacer le message selectionné"));
    entry(m_Messages, "cmdReplyMessage", QStringLiteral("Répondre au message sélectionné"));
    entry(m_Messages, "cmgReplyAll", QStringLiteral("Répondre à tous..."));
    entry(m_Messages, "cmdTranfertMessage", QStringLiteral("Transférer le message"));
    entry(m_Messages, "mnulu", QStringLiteral("Marquer le message comme lu"));
    entry(m_Messages, "mnuNonLu", QStringLiteral("Marquer le message comme non lu"));
    entry(m_Messages, "cmdPrintMessage", QStringLiteral("Imprimer le message"));
    separator(m_Messages, "sepLu");
    entry(m_Messages, "mnuLuAll", QStringLiteral("Marquer tous les messages comme lus"));
    entry(m_Messages, "mnuLuNotAll", QStringLiteral("Marquer tous les messages comme non lus"));
    separator(m_Messages, "sepMnuArchive");
    entry(m_Messages, "mnuArchiveLu", QStringLiteral("Archiver les messages lus"));
    // These archive entries exist but start invisible.
    entry(m_Messages, "MnuArchiveDate", QStringLiteral("Archiver les anciens messages"))->setVisible(false);
    entry(m_Messages, "MnuArchive3", QStringLiteral("Archive 3"))->setVisible(false);
    entry(m_Messages, "mnuArchive4", QStringLiteral("Archive 4"))->setVisible(false);

    Mnu_outils = menu(mnuMenu, "Mnu_outils", QStringLiteral("&Outils"));
    entry(Mnu_outils, "DeleteTrash", QStringLiteral("Vider les messages supprimés"));
    entry(Mnu_outils, "DeleteSent", QStringLiteral("Vider les messages envoyés"));
    entry(Mnu_outils, "mnuArchiverLuGeneral", QStringLiteral("Archiver les messages lus"));
    entry(Mnu_outils, "mnuArchiveDelete", QStringLiteral("Supprimer les messages archivés"));
    separator(Mnu_outils, "mnuSepOutil1");
    mnuOptions = entry(Mnu_outils, "mnuOptions", QStringLiteral("Options..."));
    separator(Mnu_outils, "nmuOutilsSep2");
    mnuGestionCompte = entry(Mnu_outils, "mnuGestionCompte", QStringLiteral("&Comptes..."));
    separator(Mnu_outils, "mnuOutilsSep3");
    MnuInbox = menu(Mnu_outils, "MnuInbox", QStringLiteral("&Boîte de Réception..."));
    connect(entry(MnuInbox, "MnuFolder", QStringLiteral("&Gérer les dossiers...")), &QAction::triggered, this,
            &frmMain::MnuFolder_Click);
    entry(MnuInbox, "MnuDeleteFolder", QStringLiteral("&Supprimer un dossier"))->setVisible(false);
    mnuRules = entry(MnuInbox, "mnuRules", QStringLiteral("&Règles de messages"));

    mnuHelp = menu(mnuMenu, "mnuHelp", QStringLiteral("&?"));
    mnuAide = entry(mnuHelp, "mnuAide", QStringLiteral("Aide..."));
    separator(mnuHelp, "sepAide");
    mnuIsUpdate = entry(mnuHelp, "mnuIsUpdate", QStringLiteral("Rechercher une &mise à jour..."));
    separator(mnuHelp, "sepUpdt");
    entry(mnuHelp, "mnuAbout", QStringLiteral("A propos..."));

    QMenu *mView = menu(mnuMenu, "mView", QStringLiteral("&View"));
    // The View and Language menus are built but their menu actions are hidden, so they do not show
    // in mnuMenu.
    mView->menuAction()->setVisible(false);
    entry(mView, "m_MailHeader", QStringLiteral("Show Rfc822 Header"))->setCheckable(true);
    QMenu *m_language = menu(mnuMenu, "m_language", QStringLiteral("Language"));
    m_language->menuAction()->setVisible(false);
    entry(m_language, "mEnglish", QStringLiteral("English"));
    entry(m_language, "mGerman", QStringLiteral("German"));

    mnuSystray = menu(nullptr, "mnuSystray", QStringLiteral("Systray"));
    mnuZeltoMail = entry(mnuSystray, "mnuZeltoMail", QStringLiteral("ZeltoMail"));
    separator(mnuSystray, "sepMnu1");
    mnuShow = entry(mnuSystray, "mnuShow", QStringLiteral("Afficher..."));
    separator(mnuSystray, "mnuSep2");
    mnuQuitter = entry(mnuSystray, "mnuQuitter", QStringLiteral("Quitter"));

    m_user = menu(nullptr, "m_user", QStringLiteral("User"));
    mnuUser.append(entry(m_user, "mnuUser_0", QLatin1String("-> Vers tous les utilisateurs ")));

    // Called only once the whole mnuMenu tree is built.
    Forms::AddMenuShortcuts(this, mnuMenu);

    // In this function, only the entries kept in named pointers get a slot; the others are made
    // without connections.
    connect(m_Exit, &QAction::triggered, this, &frmMain::m_Exit_Click);
    connect(mnuOptions, &QAction::triggered, this, &frmMain::mnuOptions_Click);
    connect(mnuMaintenance, &QAction::triggered, this, &frmMain::mnuMaintenance_Click);
    connect(mnuGestionCompte, &QAction::triggered, this, &frmMain::mnuGestionCompte_Click);
    connect(mnuIsUpdate, &QAction::triggered, this, &frmMain::mnuIsUpdate_Click);
    connect(mnuRules, &QAction::triggered, this, &frmMain::mnuRules_Click);
    connect(mnuAide, &QAction::triggered, this, &frmMain::mnuAide_Click);
    connect(mnuZeltoMail, &QAction::triggered, this, &frmMain::mnuZeltoMail_Click);
    connect(mnuShow, &QAction::triggered, this, &frmMain::mnuShow_Click);
    connect(mnuQuitter, &QAction::triggered, this, &frmMain::mnuQuitter_Click);
}

QAction *frmMain::action(const QString &name) const
{
    // The three root menus are searched in this order, and findChildren looks recursively, so
    // submenu entries are found too. The first match is returned, and nullptr comes back when no
    // root has the name.
    for (QMenu *root : {mnuMenu, mnuSystray, m_user})
        for (QAction *a : root->findChildren<QAction *>(name))
            return a;
    return nullptr;
}
