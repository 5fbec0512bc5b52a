#include "support/LayoutCheck.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QHeaderView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTextDocument>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QStyleOptionSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QTreeView>
#include <optional>

namespace zelto::testing {
namespace {

QString nameOf(const QWidget *w)
{
    if (!w->objectName().isEmpty()) return w->objectName();
    return QString::fromLatin1(w->metaObject()->className());
}

// Widgets that are the inside of a composite control (a combo's line edit, a view's
// headers) or the moving content of a scroll area are the control's own business.
bool isInternal(const QWidget *w, const QWidget *window)
{
    for (const QWidget *p = w->parentWidget(); p && p != window; p = p->parentWidget())
        if (qobject_cast<const QAbstractSpinBox *>(p) || qobject_cast<const QComboBox *>(p) ||
            qobject_cast<const QAbstractScrollArea *>(p))
            return true;
    return false;
}

bool isParked(const QWidget *w, const QWidget *window, const QList<QRegularExpression> &parked)
{
    for (const QWidget *p = w; p && p != window; p = p->parentWidget())
        for (const QRegularExpression &re : parked)
            if (re.match(p->objectName()).hasMatch()) return true;
    return false;
}

bool isChecked(const QWidget *w, const QWidget *window)
{
    if (w == window || !w->isVisibleTo(window) || isInternal(w, window)) return false;
    if (qobject_cast<const QTabBar *>(w)) return true;
    return !w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_"));
}

QString plain(QString text)
{
    text.replace(QLatin1String("&&"), QStringLiteral("\x01"));
    text.remove(u'&');
    text.replace(u'\x01', u'&');
    return text;
}

// Width and height the caption needs, or an empty size when the control shows no text.
QSize neededForText(const QWidget *w)
{
    const QFontMetrics fm = w->fontMetrics();
    if (auto *label = qobject_cast<const QLabel *>(w)) {
        if (label->text().isEmpty() || !label->pixmap().isNull()) return {};
        if (label->wordWrap()) return {0, label->heightForWidth(label->width())};
        const QSize hint = label->sizeHint();
        return {hint.width(), fm.height()};
    }
    if (qobject_cast<const QCheckBox *>(w) || qobject_cast<const QRadioButton *>(w)) {
        if (static_cast<const QAbstractButton *>(w)->text().isEmpty()) return {};
        return {w->sizeHint().width(), fm.height()};
    }
    if (auto *button = qobject_cast<const QAbstractButton *>(w)) {
        if (button->text().isEmpty()) return {};
        if (auto *tool = qobject_cast<const QToolButton *>(w); tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly)
            return {};
        int width = fm.horizontalAdvance(plain(button->text())) + 4;
        if (!button->icon().isNull()) width += button->iconSize().width() + 4;
        return {width, fm.height()};
    }
    if (auto *edit = qobject_cast<const QLineEdit *>(w); edit && edit->isReadOnly() && !edit->hasFrame()) {
        // A read-only box without frame stands as a caption.
        if (edit->text().isEmpty()) return {};
        return {fm.horizontalAdvance(edit->text()) + 4, fm.height()};
    }
    if (auto *box = qobject_cast<const QGroupBox *>(w)) {
        if (box->title().isEmpty()) return {};
        return {fm.horizontalAdvance(plain(box->title())) + 8, fm.height()};
    }
    return {};
}

// Room the value of an entry field leaves for its text, or an empty rect when it shows none.
// Captions are checked above; this is what the user typed or the window filled in.
struct Value {
    QString text;
    QRect room;
};

// Where an entry field draws what is typed in it; nothing for a control that is no entry
// field. A box shorter than a line of its font clips the tops and tails of its letters,
// whether or not it holds a value yet.
std::optional<QRect> textArea(const QWidget *w)
{
    QStyle *style = w->style();
    if (auto *edit = qobject_cast<const QLineEdit *>(w)) {
        if (edit->isReadOnly() && !edit->hasFrame()) return std::nullopt;
        QStyleOptionFrame opt;
        opt.initFrom(edit);
        opt.rect = edit->rect();
        opt.lineWidth = edit->hasFrame() ? style->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, edit) : 0;
        opt.midLineWidth = 0;
        opt.state |= QStyle::State_Sunken;
        return style->subElementRect(QStyle::SE_LineEditContents, &opt, edit).marginsRemoved(edit->textMargins());
    }
    if (auto *combo = qobject_cast<const QComboBox *>(w)) {
        QStyleOptionComboBox opt;
        opt.initFrom(combo);
        opt.editable = combo->isEditable();
        opt.frame = combo->hasFrame();
        return style->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, combo);
    }
    if (auto *spin = qobject_cast<const QAbstractSpinBox *>(w)) {
        QStyleOptionSpinBox opt;
        opt.initFrom(spin);
        opt.frame = spin->hasFrame();
        opt.buttonSymbols = spin->buttonSymbols();
        opt.subControls = QStyle::SC_SpinBoxFrame | QStyle::SC_SpinBoxEditField | QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown;
        return style->subControlRect(QStyle::CC_SpinBox, &opt, QStyle::SC_SpinBoxEditField, spin);
    }
    return std::nullopt;
}

Value valueOf(const QWidget *w)
{
    if (auto *edit = qobject_cast<const QLineEdit *>(w)) {
        if (edit->text().isEmpty() || edit->echoMode() != QLineEdit::Normal || (edit->isReadOnly() && !edit->hasFrame()))
            return {};
        // The box keeps two pixels each side and one above and below its text.
        return {edit->text(), textArea(edit)->adjusted(2, 1, -2, -1)};
    }
    if (auto *combo = qobject_cast<const QComboBox *>(w)) {
        if (combo->currentText().isEmpty()) return {};
        QRect room = *textArea(combo);
        if (combo->isEditable()) room.adjust(2, 0, -2, 0);
        return {combo->currentText(), room};
    }
    return {};
}

// The titles of a grid's columns, each inside its column and the part of the grid that shows.
void checkColumns(const QAbstractItemView *view, const QString &where, QStringList &faults)
{
    const QHeaderView *header = nullptr;
    if (auto *tree = qobject_cast<const QTreeView *>(view)) header = tree->isHeaderHidden() ? nullptr : tree->header();
    else if (auto *table = qobject_cast<const QTableView *>(view)) header = table->horizontalHeader();
    if (!header || !header->isVisible() || !view->model()) return;
    const QFontMetrics fm = header->fontMetrics();
    const int margin = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    for (int logical = 0; logical < header->count(); ++logical) {
        if (header->isSectionHidden(logical) || header->sectionSize(logical) == 0) continue;
        const QString title = view->model()->headerData(logical, Qt::Horizontal).toString();
        if (title.isEmpty()) continue;
        int need = fm.horizontalAdvance(title) + margin;
        if (header->isSortIndicatorShown() && header->sortIndicatorSection() == logical)
            need += header->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header);
        if (header->sectionSize(logical) < need)
            faults << where + QStringLiteral(": column \"%1\" cut (needs %2, has %3)").arg(title).arg(need).arg(header->sectionSize(logical));
    }
}

// The columns of a list, side by side, inside the part of the list that shows: the last one
// does not run past the visible edge.
void checkColumnsInView(const QAbstractItemView *view, const QString &where, QStringList &faults)
{
    const QHeaderView *header = nullptr;
    if (auto *tree = qobject_cast<const QTreeView *>(view)) header = tree->isHeaderHidden() ? nullptr : tree->header();
    else if (auto *table = qobject_cast<const QTableView *>(view)) header = table->horizontalHeader();
    if (!header || !header->isVisible() || !view->model() || header->count() == 0) return;
    const int room = view->viewport()->width();
    if (header->length() > room)
        faults << where + QStringLiteral(": columns run past the visible edge (need %1, has %2)").arg(header->length()).arg(room);
}

// What controls may be placed on: frames, group boxes, pictures, the suite's own strips.
bool isPanel(const QWidget *w)
{
    const QByteArray cls = w->metaObject()->className();
    if (cls == "QWidget" || cls == "QFrame" || cls == "QStackedWidget" || cls == "TabStripBox" || cls == "ZeltoTab")
        return true;
    if (qobject_cast<const QGroupBox *>(w) || qobject_cast<const QTabWidget *>(w)) return true;
    auto *label = qobject_cast<const QLabel *>(w);
    return label && !label->pixmap().isNull();
}

QString owningName(const QWidget *w)
{
    if (auto *bar = qobject_cast<const QTabBar *>(w); bar && bar->objectName().isEmpty() && bar->parentWidget())
        return nameOf(bar->parentWidget()) + QStringLiteral(" (onglets)");
    return nameOf(w);
}

void checkTabs(const QTabBar *bar, const QString &where, QStringList &faults)
{
    const QFontMetrics fm = bar->fontMetrics();
    for (int i = 0; i < bar->count(); ++i) {
        if (!bar->isTabVisible(i)) continue;
        const QRect r = bar->tabRect(i);
        const QString text = plain(bar->tabText(i));
        if (!bar->rect().contains(r))
            faults << where + QStringLiteral(": tab \"%1\" lies outside its bar").arg(text);
        else if (r.width() < fm.horizontalAdvance(text) + (bar->tabIcon(i).isNull() ? 0 : bar->iconSize().width()))
            faults << where + QStringLiteral(": tab \"%1\" is cut").arg(text);
    }
}

} // namespace

QStringList layoutFaults(QWidget *window, const QStringList &parkedNames, bool usualFont)
{
    QStringList faults;
    const QString win = nameOf(window);
    // The title bar: its icon and buttons take about 90 px, and the title, in bold, is cut
    // in the middle where the rest is too narrow for it.
    if (usualFont && window->isWindow() && !window->windowTitle().isEmpty() &&
        !(window->windowFlags() & Qt::FramelessWindowHint)) {
        QFont bold = QApplication::font();
        bold.setBold(true);
        const int need = QFontMetrics(bold).horizontalAdvance(window->windowTitle()) + 90;
        if (window->width() < need)
            faults << win + QStringLiteral(": title \"%1\" cut (needs %2, has %3)")
                                .arg(window->windowTitle()).arg(need).arg(window->width());
    }
    QList<QRegularExpression> parked;
    for (const QString &name : parkedNames)
        parked << QRegularExpression(QRegularExpression::wildcardToRegularExpression(name));
    QList<QWidget *> checked;
    for (QWidget *w : window->findChildren<QWidget *>())
        if (isChecked(w, window) && !isParked(w, window, parked)) checked << w;

    for (QWidget *w : std::as_const(checked)) {
        const QString where = win + u'/' + owningName(w);
        const QRect mine(w->mapTo(window, QPoint(0, 0)), w->size());
        if (w->width() <= 0 || w->height() <= 0) {
            faults << where + QStringLiteral(": has no size");
            continue;
        }
        // A panel may run past its parent's edge (a band wider than the window): only the
        // part that shows counts, and what it holds must lie in that part.
        for (const QWidget *p = w->parentWidget(); p && !isPanel(w); p = p->parentWidget()) {
            const QRect area(p == window ? QPoint(0, 0) : p->mapTo(window, QPoint(0, 0)), p->size());
            if (!area.contains(mine)) {
                faults << where + QStringLiteral(": outside the visible area of %1").arg(nameOf(p));
                break;
            }
            if (p == window) break;
        }
        const QSize need = neededForText(w);
        if (need.isValid() && (need.width() > w->width() || need.height() > w->height()))
            faults << where + QStringLiteral(": caption cut (needs %1x%2, has %3x%4)")
                                  .arg(need.width()).arg(need.height()).arg(w->width()).arg(w->height());
        if (auto *bar = qobject_cast<QTabBar *>(w)) checkTabs(bar, where, faults);
        if (const Value value = valueOf(w); !value.text.isEmpty()) {
            const QFontMetrics fm = w->fontMetrics();
            const int width = fm.horizontalAdvance(value.text);
            if (width > value.room.width())
                faults << where + QStringLiteral(": value \"%1\" cut (needs %2x%3, has %4x%5)")
                                      .arg(value.text).arg(width).arg(fm.height())
                                      .arg(value.room.width()).arg(value.room.height() + 2);
        }
        if (const std::optional<QRect> area = textArea(w); area && area->height() < w->fontMetrics().height())
            faults << where + QStringLiteral(": text clipped in height (needs %1, has %2)")
                                  .arg(w->fontMetrics().height()).arg(area->height());
        if (auto *view = qobject_cast<QAbstractItemView *>(w); view && usualFont) {
            checkColumns(view, where, faults);
            checkColumnsInView(view, where, faults);
        }
        // A label shows its "&" as a sign unless it names the field the shortcut goes to.
        if (auto *label = qobject_cast<QLabel *>(w); label && !label->buddy() && label->textFormat() != Qt::RichText &&
                                                     !Qt::mightBeRichText(label->text()) &&
                                                     QString(label->text()).remove(QLatin1String("&&")).contains(u'&'))
            faults << where + QStringLiteral(": caption \"%1\" shows its \"&\"").arg(label->text());
    }

    // Siblings: a control may lie wholly on a larger one (a field on a panel drawn behind it,
    // as the windows are designed), but two controls that cross each other hide a part of one.
    for (qsizetype i = 0; i < checked.size(); ++i)
        for (qsizetype j = i + 1; j < checked.size(); ++j) {
            QWidget *a = checked[i], *b = checked[j];
            if (a->parentWidget() != b->parentWidget()) continue;
            const QRect both = a->geometry() & b->geometry();
            if (both.width() <= 0 || both.height() <= 0) continue;
            for (QWidget *bar : {a, b}) {
                auto *tabs = qobject_cast<QTabBar *>(bar);
                QWidget *other = bar == a ? b : a;
                for (int t = 0; tabs && t < tabs->count(); ++t) {
                    const QRect tab = tabs->tabRect(t).translated(tabs->pos());
                    if (tabs->isTabVisible(t) && tab.intersects(other->geometry()))
                        faults << win + QStringLiteral("/%1 covers the tab \"%2\"").arg(owningName(other), plain(tabs->tabText(t)));
                }
            }
            // Views stacked on the same place show one at a time.
            if (a->geometry() == b->geometry()) continue;
            const bool onA = isPanel(a) && a->geometry().contains(b->geometry());
            const bool onB = isPanel(b) && b->geometry().contains(a->geometry());
            if (!onA && !onB)
                faults << win + QStringLiteral("/%1 and %2 overlap").arg(owningName(a), owningName(b));
        }
    return faults;
}

QString saveWindowPicture(QWidget *window, const QString &folder, const QString &name)
{
    QDir().mkpath(folder);
    const QString path = folder + u'/' + name + QStringLiteral(".png");
    window->grab().save(path);
    return path;
}

} // namespace zelto::testing
