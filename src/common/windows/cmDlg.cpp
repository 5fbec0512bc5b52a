/*
 * Offers the Windows common dialog's properties and methods on top of Qt dialogs. Callers set
 * fields such as the filter, file name, default extension, flags and colours, then call a Show
 * method and read the results back from the same fields. Colours are held as integers with red in
 * the low byte and converted at each Qt boundary. On cancel, state is set, and when cancel errors
 * are on a VbError is thrown. Filters are stored NUL-separated with a double NUL at the end and
 * are turned into Qt's syntax only when a file dialog opens.
 */
#include "common/windows/cmDlg.h"

#include "platform/dialogs/Dialogs.h"
#include "platform/error/VbError.h"
#include "platform/paths/Paths.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QPixmap>
#include <QFileInfo>
#include <QFontDialog>
#include <QGuiApplication>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>

namespace {

// The Windows system colours 0 to 15 (scroll bar, background, active caption, inactive
// caption, menu, window, window frame, menu text, window text, caption text, active border,
// inactive border, application workspace, highlight, highlight text, button face).
constexpr std::array<qint32, 16> kSystemColours = {
    0xC8C8C8, 0x000000, 0xD1B499, 0xDBCDBF, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000,
    0x000000, 0x000000, 0xB4B4B4, 0xFCF7F4, 0xABABAB, 0xD77800, 0xFFFFFF, 0xF0F0F0,
};

// Red lies in bits 0–7, green in bits 8–15 and blue in bits 16–23, so 255 is pure red.
QColor fromColorRef(qint32 c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
qint32 toColorRef(const QColor &c) { return c.red() | (c.green() << 8) | (c.blue() << 16); }

[[noreturn]] void cancelled(int number, const char *description)
{
    // Throwing ends the calling Show method at this point.
    throw zelto::VbError(number, QLatin1String(description), QStringLiteral("Run-time error"));
}

// The sixteen colours that the font dialog's colour list offers, as the platform names them.
struct NamedColour {
    qint32 rgb;
    const char *name;
};
constexpr NamedColour kFontColours[] = {
    {0x000000, "Noir"},   {0x000080, "Bordeaux"},    {0x008000, "Vert"},  {0x008080, "Olive"},
    {0x800000, "Bleu marine"}, {0x800080, "Violet"}, {0x808000, "Sarcelle"}, {0x808080, "Gris"},
    {0xC0C0C0, "Argent"}, {0x0000FF, "Rouge"},       {0x00FF00, "Citron vert"}, {0x00FFFF, "Jaune"},
    {0xFF0000, "Bleu"},   {0xFF00FF, "Fuchsia"},     {0xFFFF00, "Bleu clair"}, {0xFFFFFF, "Blanc"},
};

// The colour list of the font dialog's effects ("cmbColor"), set to `current`; a colour
// outside the sixteen is offered as it is.
QComboBox *addColourChoice(QFontDialog &dlg, qint32 current)
{
    QWidget *effects = nullptr;
    for (QGroupBox *box : dlg.findChildren<QGroupBox *>())
        if (box->layout() && !box->findChildren<QCheckBox *>().isEmpty()) effects = box;
    auto *colours = new QComboBox(effects ? effects : &dlg);
    colours->setObjectName(QStringLiteral("cmbColor"));
    for (const NamedColour &c : kFontColours) {
        QPixmap swatch(12, 12);
        swatch.fill(fromColorRef(c.rgb));
        colours->addItem(QIcon(swatch), QString::fromUtf8(c.name), c.rgb);
    }
    // findData matches the exact integer, so a colour outside the sixteen gets an extra entry
    // holding it, and accepting without a change keeps it.
    int index = colours->findData(current);
    if (index < 0) {
        colours->addItem(QStringLiteral("Personnalisée"), current);
        index = colours->count() - 1;
    }
    colours->setCurrentIndex(index);
    auto *caption = new QLabel(QStringLiteral("Couleur :"), colours->parentWidget());
    caption->setObjectName(QStringLiteral("lblColor"));
    caption->setBuddy(colours);
    QLayout *layout = effects ? effects->layout() : dlg.layout();
    layout->addWidget(caption);
    layout->addWidget(colours);
    return colours;
}

} // namespace

// The custom colours start as the system table. The default filter goes through setFilter so that
// it is stored in NUL form.
cmDlg::cmDlg(QObject *parent) : QObject(parent), customColors_(kSystemColours)
{
    initDir_ = zelto::paths::programDir();
    setFilter(QStringLiteral("All Files|*.*"));
}

int cmDlg::DialogHookFunction(qintptr hDlg, int msg, qintptr wParam, qintptr lParam)
{
    // With no hooked instance, the answer is 0.
    return hooked_ ? hooked_->DialogHook(hDlg, msg, wParam, lParam) : 0;
}

int cmDlg::DialogHook(qintptr hDlg, int msg, qintptr, qintptr lParam)
{
    switch (msg) {
    case WM_INITDIALOG:
        emit InitDialog(hDlg);
        break;
    case WM_NOTIFY: {
        // For WM_NOTIFY, lParam holds an NMHDR pointer; a null pointer is ignored.
        const auto *header = reinterpret_cast<const NMHDR *>(lParam);
        if (!header) break;
        switch (header->code) {
        case CDN_SELCHANGE: emit FileChange(hDlg); break;
        case CDN_FOLDERCHANGE: emit FolderChange(hDlg); break;
        case CDN_TYPECHANGE: emit TypeChange(hDlg); break;
        default: break; // CDN_FILEOK: the name is accepted as it is
        }
        break;
    }
    case WM_DESTROY:
        emit DialogClose();
        break;
    default:
        break;
    }
    // Every message gets 0.
    return 0;
}

QString cmDlg::GetComDlgFileName(qintptr)
{
    QString none;
    return NullTrim(none);
}

QString cmDlg::NullTrim(QString &text)
{
    // Text after the first NUL is dropped, then only spaces are trimmed at both ends, so "  a b
    // \0xyz" gives "a b". The argument is changed in place as well as returned.
    const qsizetype nul = text.indexOf(QChar(0));
    if (nul >= 0) text.truncate(nul);
    qsizetype b = 0, e = text.size();
    while (b < e && text[b] == u' ') ++b;
    while (e > b && text[e - 1] == u' ') --e;
    text = text.mid(b, e - b);
    return text;
}

void cmDlg::CenterDialog(QWidget *dialog, QObject *owner)
{
    if (!dialog) return;
    QWidget *frame = dialog->window();
    QRect reference;
    // An owner with an "hwnd" property is centred on the widget that property holds, and a plain
    // widget owner on its own frame. Otherwise the primary screen's available area is used, or the
    // whole screen when that area is empty.
    const QVariant ownerWindow = owner ? owner->property("hwnd") : QVariant();
    if (owner && owner->isWidgetType() && !ownerWindow.isValid()) {
        reference = static_cast<QWidget *>(owner)->frameGeometry();
    } else if (ownerWindow.isValid()) {
        if (auto *w = ownerWindow.value<QWidget *>()) reference = w->frameGeometry();
        else reference = QRect(0, 0, 0, 0);
    } else if (QScreen *screen = QGuiApplication::primaryScreen()) {
        reference = screen->availableGeometry();
        if (reference.isEmpty()) reference = QRect(QPoint(0, 0), screen->size());
    }
    // Windows rectangles: right and bottom lie one past the last pixel.
    const int right = reference.x() + reference.width(), bottom = reference.y() + reference.height();
    // A reference with no area past the origin leaves the dialog where it is. This includes an
    // hwnd property that holds no widget, and the case of no screen.
    if (right < 1 || bottom < 1) return;
    const QRect f = frame->frameGeometry();
    // With a reference x of 100, a reference width of 800 and a frame width of 300, the frame
    // moves to x = 100 + 250 = 350.
    frame->move(reference.x() + (reference.width() - f.width()) / 2, reference.y() + (reference.height() - f.height()) / 2);
}

QString cmDlg::Filter() const
{
    QString f = filter_;
    f.replace(QChar(0), u'|');
    // "A|*.a", stored as "A\0*.a\0\0", comes back as "A|*.a" once the two trailing separators are
    // chopped.
    for (int i = 0; i < 2 && f.endsWith(u'|'); ++i) f.chop(1);
    return f;
}

void cmDlg::setFilter(const QString &f)
{
    filter_ = f;
    filter_.replace(u'|', QChar(0));
    while (!filter_.endsWith(QString(2, QChar(0)))) filter_ += QChar(0);
}

// "Description|*.a;*.b" as Qt writes it: "Description (*.a *.b)"; "*.*" is every file.
QString cmDlg::qtFilter() const
{
    // Descriptions and patterns are read in pairs, and an unpaired last description is dropped. A
    // description already ending in "(…)" loses it, so "Text (*.txt)|*.txt;*.*" becomes "Text
    // (*.txt *)".
    const QStringList parts = Filter().split(u'|');
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts);
        for (QString &p : patterns)
            if (p.trimmed() == QLatin1String("*.*")) p = QStringLiteral("*");
        QString description = parts[i];
        const qsizetype paren = description.lastIndexOf(u'(');
        if (paren > 0 && description.endsWith(u')')) description = description.left(paren).trimmed();
        out << description + QStringLiteral(" (") + patterns.join(u' ').trimmed() + u')';
    }
    return out.join(QStringLiteral(";;"));
}

void cmDlg::showFile(bool save)
{
    constexpr qint32 ExtensionDifferent = 0x400;
    zelto::dialogs::FileDialogRequest r;
    r.kind = save ? zelto::dialogs::FileDialogKind::Save : zelto::dialogs::FileDialogKind::Open;
    r.title = dialogTitle_;
    r.directory = initDir_;
    r.fileName = fileName_;
    // A proposed full path opens in its own folder, as the platform dialog does.
    if (fileName_.contains(u'/')) {
        const QFileInfo proposed(fileName_);
        r.directory = proposed.absolutePath();
        r.fileName = proposed.fileName();
    }
    r.filter = qtFilter();
    r.filterIndex = filterIndex_;
    // The dialog writes the picked filter here; it is kept only when a file is chosen.
    int chosenFilter = filterIndex_;
    r.chosenFilterIndex = &chosenFilter;
    const QStringList chosen = zelto::dialogs::fileDialog(r, owner_);
    // cancelled_ is set before any throw, so a handler can read it.
    cancelled_ = chosen.isEmpty();
    if (chosen.isEmpty()) {
        if (cancelError_) cancelled(save ? 1001 : 1002, "Cancel was selected");
        return;
    }
    QString path = chosen.first();
    NullTrim(path);
    QFileInfo info(path);
    // The default extension is added only when the name has no suffix and no trailing dot, so
    // "report" gains it and "report." stays as typed.
    if (!defaultExt_.isEmpty() && info.suffix().isEmpty() && !path.endsWith(u'.')) {
        path += u'.' + defaultExt_;
        info = QFileInfo(path);
    }
    fileName_ = path;
    fileTitle_ = info.fileName();
    const qsizetype dot = path.lastIndexOf(u'.');
    // For "/d/a.txt" the dot is at index 4, so fileExt_ is 5, where "txt" starts. A dot inside a
    // folder name gives 0.
    fileExt_ = (dot > path.lastIndexOf(u'/') && !info.suffix().isEmpty()) ? int(dot + 1) : 0;
    filterIndex_ = chosenFilter;
    // The dialog tells whether the name's extension differs from the default one.
    const bool differs = !defaultExt_.isEmpty() && info.suffix().compare(defaultExt_, Qt::CaseInsensitive) != 0;
    // The ExtensionDifferent bit is set when the suffix differs case-insensitively from the
    // default. It is cleared otherwise, and also when no default extension is set.
    flags_ = differs ? (flags_ | ExtensionDifferent) : (flags_ & ~ExtensionDifferent);
}

void cmDlg::ShowSave() { showFile(true); }
void cmDlg::ShowOpen() { showFile(false); }

QFont &cmDlg::Font()
{
    // The font is created on first access, so callers can set it before any dialog.
    if (!font_) font_.emplace();
    return *font_;
}

void cmDlg::ShowFont()
{
    constexpr qint32 ScreenFonts = 1, PrinterFonts = 2, EnableHook = 8, EnableTemplate = 16, InitToLogFont = 64,
                     Effects = 256, Apply = 512, LimitSize = 8192;
    if (!(flags_ & PrinterFonts)) flags_ |= ScreenFonts;
    // Only a positive colour turns on effects, so black (0) gets no colour list.
    if (fontColor_ > 0) flags_ |= Effects;
    if (fontMin_ > 0 || fontMax_ > 0) flags_ |= LimitSize;
    flags_ &= ~(EnableHook | EnableTemplate | Apply);
    flags_ |= InitToLogFont;

    QFontDialog dlg(Font(), owner_);
    dlg.setObjectName(QStringLiteral("cmDlgFont"));
    QComboBox *colours = (flags_ & Effects) ? addColourChoice(dlg, fontColor_) : nullptr;
    if (zelto::dialogs::execDialog(&dlg) != QDialog::Accepted) {
        if (cancelError_) cancelled(1001, "Cancel was selected");
        return;
    }
    const QFont chosen = dlg.selectedFont();
    QFont &f = Font();
    f.setFamily(chosen.family());
    // Attributes are copied into the existing font, keeping its other settings. A non-positive
    // point size keeps the old size.
    f.setPointSizeF(chosen.pointSizeF() > 0 ? chosen.pointSizeF() : f.pointSizeF());
    f.setBold(chosen.bold());
    f.setItalic(chosen.italic());
    f.setUnderline(chosen.underline());
    f.setStrikeOut(chosen.strikeOut());
    f.setWeight(chosen.weight());
    if (colours) fontColor_ = colours->currentData().toInt();
}

void cmDlg::ShowColor()
{
    // Qt's shared custom colours are loaded before the dialog and read back after it, even on
    // cancel, so edits to them are kept either way.
    for (int i = 0; i < 16; ++i) QColorDialog::setCustomColor(i, fromColorRef(customColors_[size_t(i)]));
    QColorDialog dlg(fromColorRef(color_), owner_);
    dlg.setObjectName(QStringLiteral("cmDlgColor"));
    const int result = zelto::dialogs::execDialog(&dlg);
    for (int i = 0; i < 16; ++i) customColors_[size_t(i)] = toColorRef(QColorDialog::customColor(i));
    if (result == QDialog::Accepted) {
        color_ = toColorRef(dlg.selectedColor());
        return;
    }
    // -1 is a value toColorRef never produces; it is set before any throw.
    color_ = -1;
    if (cancelError_) cancelled(1004, "Choose Color Dialog was canceled");
}

bool cmDlg::ShowPrinter()
{
    QPrinter printer;
    QPrintDialog dlg(&printer, owner_);
    dlg.setObjectName(QStringLiteral("cmDlgPrinter"));
    // Only acceptance is returned; the printer chosen is not kept.
    return zelto::dialogs::execDialog(&dlg) == QDialog::Accepted;
}

int cmDlg::CustomColor(int index) const
{
    // Indexes outside 0–15 give -1.
    return index >= 0 && index < 16 ? customColors_[size_t(index)] : -1;
}
