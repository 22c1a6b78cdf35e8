/*
 * Finds the texts a window shows and measures from its pixels how well they stand out. textSpots
 * works out for each kind of widget where its text is drawn; measureTexts grabs the window once
 * and has measuredContrast rate each of those areas, and expectReadable turns the results into
 * test failures. The ink functions know nothing of widgets: they find drawn marks by their
 * difference from the commonest colour of an area. Areas are in window coordinates and are used
 * directly as pixel positions in the grabbed picture, which fits a device pixel ratio of 1.
 */
#include "look/ReadableLook.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QHash>
#include <QSet>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTextEdit>
#include <QToolButton>
#include <QtTest/QTest>
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace pntest::look {

namespace {

// Turns an 8-bit sRGB channel into linear light from 0 to 1. Very dark values lie on the straight
// part of the curve: 10 (0.039) is divided by 12.92, while 11 (0.043) goes through the power.
double channel(int v)
{
    const double c = v / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The weights add up to 1, so black gives 0 and white gives 1.
double luminance(const QColor &c)
{
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

QString describe(const QWidget *w)
{
    QString name = QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty())
        name += u'#' + w->objectName();
    return name;
}

bool hasText(const QString &text)
{
    return !text.trimmed().isEmpty();
}

// The part of a widget's box that shows on screen, in window coordinates;
// empty when most of it is scrolled out of sight (the reader scrolls to it).
QRect onWindow(const QWidget *w, const QWidget *window, const QRect &local)
{
    const QRect shown = local & w->visibleRegion().boundingRect();
    // At least 60 % of the height must show: of a row 20 pixels high, 12 are enough and 11 are
    // not. The width isn't tested, so a text cut off at the side is measured by the part that
    // shows.
    if (shown.isEmpty() || shown.height() * 10 < local.height() * 6)
        return {};
    // mapTo needs window to be w itself or one of its ancestors.
    return QRect(w->mapTo(window, shown.topLeft()), shown.size());
}

// A text and the area where it should be drawn; where names the widget for the failure message.
struct Spot {
    QRect area; // window coordinates
    QString where;
    QString text;
};

void addItemSpots(QAbstractItemView *view, const QWidget *window, QList<Spot> &spots)
{
    QAbstractItemModel *model = view->model();
    if (!model)
        return;
    QWidget *viewport = view->viewport();
    const QRect visible = viewport->rect();
    // A std::function, because the lambda has to call itself for child rows.
    std::function<void(const QModelIndex &, int)> walk = [&](const QModelIndex &parent, int depth) {
        // The depth limit ends the walk at eight levels, so a model that reports children without
        // end can't recurse for ever.
        for (int row = 0; row < model->rowCount(parent) && depth < 8; ++row) {
            for (int col = 0; col < model->columnCount(parent); ++col) {
                const QModelIndex index = model->index(row, col, parent);
                // Empty for a cell in a closed branch, and also for one scrolled out of the
                // viewport once the two are intersected.
                QRect box = view->visualRect(index) & visible;
                if (box.isEmpty())
                    continue;
                const QString text = index.data(Qt::DisplayRole).toString();
                if (!hasText(text))
                    continue;
                // The box begins to the right of the icon, whose colours could otherwise pass for
                // the text's contrast.
                if (!index.data(Qt::DecorationRole).isNull())
                    box.setLeft(box.left() + view->iconSize().width() + 4);
                const QRect area = onWindow(viewport, window, box);
                if (!area.isEmpty())
                    spots.append({area, describe(view) + QStringLiteral(" row ") + QString::number(row), text});
            }
            // Asked for every row, also one whose own cells were skipped: a parent scrolled off
            // the top can still have children in view.
            if (model->hasChildren(model->index(row, 0, parent)))
                walk(model->index(row, 0, parent), depth + 1);
        }
    };
    walk(view->rootIndex(), 0);
}

void addHeaderSpots(QHeaderView *header, const QWidget *window, QList<Spot> &spots)
{
    if (!header->isVisibleTo(window) || !header->model())
        return;
    // i is the logical index, which all the calls below expect, so a moved column keeps its own
    // title.
    for (int i = 0; i < header->count(); ++i) {
        if (header->isSectionHidden(i))
            continue;
        const QString text = header->model()->headerData(i, header->orientation()).toString();
        if (!hasText(text))
            continue;
        const int pos = header->sectionViewportPosition(i);
        const QRect box = header->orientation() == Qt::Horizontal
            ? QRect(pos, 0, header->sectionSize(i), header->height())
            : QRect(0, pos, header->width(), header->sectionSize(i));
        // The trim keeps the lines between sections out of the measured area.
        const QRect area = onWindow(header->viewport(), window, box.adjusted(3, 2, -3, -2));
        if (!area.isEmpty())
            spots.append({area, describe(header), text});
    }
}

// Gives the box of the label in the button's own coordinates, without the check mark, icon or
// frame, as measuredContrast would take any strong colour in it for the text's. An empty box means
// that no text is drawn.
QRect buttonTextBox(QAbstractButton *b)
{
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    if (qobject_cast<QCheckBox *>(b))
        return b->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, b);
    if (qobject_cast<QRadioButton *>(b))
        return b->style()->subElementRect(QStyle::SE_RadioButtonContents, &opt, b);
    if (auto *tool = qobject_cast<QToolButton *>(b)) {
        const QRect r = b->rect();
        if (tool->icon().isNull())
            return r.adjusted(2, 2, -2, -2); // the text alone, wherever the style puts it
        // One line of text with 4 pixels to spare. On a button 40 high with a font height of 16 it
        // is 20, so text under an icon is looked for in rows 17 to 36.
        const int line = b->fontMetrics().height() + 4;
        switch (tool->toolButtonStyle()) {
        case Qt::ToolButtonIconOnly: return {};
        case Qt::ToolButtonTextUnderIcon: return QRect(r.left() + 2, r.bottom() - line - 2, r.width() - 4, line);
        case Qt::ToolButtonTextBesideIcon:
            return r.adjusted(tool->iconSize().width() + 4, 2, -2, -2);
        default: return r.adjusted(2, 2, -2, -2);
        }
    }
    if (auto *push = qobject_cast<QPushButton *>(b)) {
        // A flat button has no frame to keep out, so its whole area can be used.
        if (push->isFlat())
            return b->rect();
        return b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b).adjusted(1, 1, -1, -1);
    }
    return b->rect().adjusted(2, 2, -2, -2);
}

QList<Spot> textSpots(QWidget *window)
{
    QList<Spot> spots;
    QList<QWidget *> widgets = window->findChildren<QWidget *>();
    // findChildren leaves out the window itself, which may be the very menu to measure.
    widgets.prepend(window);
    for (QWidget *w : widgets) {
        // findChildren also returns dialogs and popups owned by the window, but these are windows
        // of their own and don't appear in its picture. Disabled widgets, which styles draw faint,
        // are not held to the contrast.
        if (w->window() != window || !w->isVisibleTo(window) || !w->isEnabled())
            continue;
        // isVisibleTo only asks whether w would show along with the window; isVisible asks whether
        // it shows now.
        if (w != window && !w->isVisible())
            continue;
        auto add = [&](const QRect &local, const QString &text) {
            if (!hasText(text) || local.isEmpty())
                return;
            const QRect area = onWindow(w, window, local);
            if (!area.isEmpty())
                spots.append({area, describe(w), text});
        };
        // The order of these casts matters where one class derives from another: a QHeaderView is
        // also a QAbstractItemView and has to be caught before that branch.
        if (auto *menu = qobject_cast<QMenu *>(w)) {
            for (QAction *a : menu->actions())
                if (a->isVisible() && a->isEnabled() && !a->isSeparator())
                    add(menu->actionGeometry(a), a->text());
        } else if (auto *label = qobject_cast<QLabel *>(w)) {
            if (label->pixmap().isNull())
                add(label->contentsRect(), label->text());
        } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
            add(buttonTextBox(button), button->text());
        } else if (auto *edit = qobject_cast<QLineEdit *>(w)) {
            QStyleOptionFrame opt;
            opt.initFrom(edit);
            // displayText is what is drawn, such as the dots of a password. It is empty for an
            // empty field, so placeholder text isn't measured.
            add(edit->style()->subElementRect(QStyle::SE_LineEditContents, &opt, edit), edit->displayText());
        } else if (auto *combo = qobject_cast<QComboBox *>(w)) {
            if (combo->isEditable())
                continue; // its line edit is measured
            QStyleOptionComboBox opt;
            opt.initFrom(combo);
            opt.currentText = combo->currentText();
            QRect box = combo->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, combo);
            if (!combo->itemIcon(combo->currentIndex()).isNull())
                box.setLeft(box.left() + combo->iconSize().width() + 4);
            add(box, combo->currentText());
        } else if (auto *header = qobject_cast<QHeaderView *>(w)) {
            addHeaderSpots(header, window, spots);
        } else if (auto *view = qobject_cast<QAbstractItemView *>(w)) {
            addItemSpots(view, window, spots);
        } else if (auto *tabs = qobject_cast<QTabBar *>(w)) {
            for (int i = 0; i < tabs->count(); ++i)
                add(tabs->tabRect(i).adjusted(4, 2, -4, -2), tabs->tabText(i));
        } else if (auto *group = qobject_cast<QGroupBox *>(w)) {
            QStyleOptionGroupBox opt;
            opt.initFrom(group);
            opt.text = group->title();
            opt.subControls = QStyle::SC_GroupBoxLabel;
            add(group->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, group), group->title());
        } else if (auto *plain = qobject_cast<QPlainTextEdit *>(w)) {
            // The viewport's geometry is already in the edit's coordinates, as add expects. The
            // whole text makes one spot, however many lines it has.
            add(plain->viewport()->geometry(), plain->toPlainText());
        } else if (auto *rich = qobject_cast<QTextEdit *>(w)) {
            add(rich->viewport()->geometry(), rich->toPlainText());
        }
    }
    return spots;
}

} // namespace

// Runs from 1 for equal luminance to 21 for black and white, (1 + 0.05) / (0 + 0.05); the order of
// the two colours doesn't matter.
double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Takes the commonest colour as the background, which holds while the letters cover less than the
// surface behind them. With equal counts the hash order decides, and an area outside the picture
// gives black.
QColor backgroundOf(const QImage &picture, const QRect &area)
{
    const QRect box = area & picture.rect();
    QHash<QRgb, int> counts;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            ++counts[picture.pixel(x, y) | 0xFF000000u];
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    return QColor(background);
}

// Takes the strongest contrast in the area, not an average, because the blended edges of thin
// letters are weaker than their cores. A single strong pixel is enough, so callers have to keep
// borders and icons out of the area. An empty area gives 1, no contrast at all.
double measuredContrast(const QImage &picture, const QRect &area)
{
    const QRect box = area & picture.rect();
    if (box.isEmpty())
        return 1.0;
    // A set, so that each colour is rated once however many pixels have it.
    QSet<QRgb> colours;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            colours.insert(picture.pixel(x, y) | 0xFF000000u);
    const QColor background = backgroundOf(picture, box);
    double best = 1.0;
    for (const QRgb colour : colours)
        best = std::max(best, contrastRatio(background, QColor(colour)));
    return best;
}

namespace {

// Pixels that differ from the background at all, antialiased edges too.
constexpr double kInkContrast = 1.15;

// Groups of ink pixels of an area; pixels within gapX across or gapY down
// of each other belong together.
QList<InkPatch> groupInk(const QImage &picture, const QRect &area, int gapX, int gapY)
{
    const QRect box = area & picture.rect();
    QList<InkPatch> patches;
    if (box.isEmpty())
        return patches;
    const QColor background = backgroundOf(picture, box);
    const int w = box.width(), h = box.height();
    // 0 marks background; no ink pixel can have that value, as ink starts at kInkContrast.
    std::vector<double> ink(size_t(w) * size_t(h), 0.0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double c = contrastRatio(background, QColor(picture.pixel(box.left() + x, box.top() + y)));
            if (c >= kInkContrast)
                ink[size_t(y) * size_t(w) + size_t(x)] = c;
        }
    std::vector<bool> seen(ink.size(), false);
    for (int y0 = 0; y0 < h; ++y0)
        for (int x0 = 0; x0 < w; ++x0) {
            const size_t start = size_t(y0) * size_t(w) + size_t(x0);
            if (ink[start] == 0.0 || seen[start])
                continue;
            InkPatch patch{QRect(box.left() + x0, box.top() + y0, 1, 1), 1.0};
            // A flood fill with its own stack, so a large patch can't exhaust the call stack.
            std::vector<QPoint> todo{QPoint(x0, y0)};
            seen[start] = true;
            while (!todo.empty()) {
                const QPoint p = todo.back();
                todo.pop_back();
                patch.box |= QRect(box.left() + p.x(), box.top() + p.y(), 1, 1);
                patch.contrast = std::max(patch.contrast, ink[size_t(p.y()) * size_t(w) + size_t(p.x())]);
                // Looks beyond the direct neighbours: with a gapX of 3, ink at x 10 reaches ink at
                // x 13 across two blank columns, but not ink at x 14.
                for (int dy = -gapY; dy <= gapY; ++dy)
                    for (int dx = -gapX; dx <= gapX; ++dx) {
                        const int x = p.x() + dx, y = p.y() + dy;
                        if (x < 0 || y < 0 || x >= w || y >= h)
                            continue;
                        const size_t i = size_t(y) * size_t(w) + size_t(x);
                        if (ink[i] != 0.0 && !seen[i]) {
                            // Marked when it is queued, not when it is taken out, so no pixel is
                            // queued twice.
                            seen[i] = true;
                            todo.push_back(QPoint(x, y));
                        }
                    }
            }
            patches.append(patch);
        }
    return patches;
}

} // namespace

// Up to two blank columns are bridged, which joins close letters into one patch, but not a single
// blank row, so separate lines of text stay apart.
QList<InkPatch> inkPatches(const QImage &picture, const QRect &area)
{
    return groupInk(picture, area, 3, 1);
}

// Gives one box for each run of rows that hold ink, from the top down. Any row without ink ends a
// run, so the dot of an i becomes a line of its own if nothing else fills the row below it.
QList<QRect> inkLines(const QImage &picture, const QRect &area)
{
    const QRect box = area & picture.rect();
    QList<QRect> lines;
    if (box.isEmpty())
        return lines;
    const QColor background = backgroundOf(picture, box);
    for (int y = box.top(); y <= box.bottom(); ++y) {
        // -1 stands for no ink yet; real positions are never negative, because box lies inside the
        // picture.
        int left = -1, right = -1;
        for (int x = box.left(); x <= box.right(); ++x)
            if (contrastRatio(background, QColor(picture.pixel(x, y))) >= kInkContrast) {
                if (left < 0)
                    left = x;
                right = x;
            }
        if (left < 0)
            continue;
        const QRect row(left, y, right - left + 1, 1);
        // Directly below the last box, so the row extends it, and |= also widens it to the longer
        // of the two.
        if (!lines.isEmpty() && lines.last().bottom() == y - 1)
            lines.last() |= row;
        else
            lines.append(row);
    }
    return lines;
}

// Tells from the pixels whether a text was cut short: its three rightmost marks must look like the
// dots of an ellipsis. Only touching pixels are grouped here, so that the dots stay three separate
// marks.
bool endsInEllipsis(const QImage &picture, const QRect &area)
{
    QList<InkPatch> marks = groupInk(picture, area, 1, 1);
    // Three dots and at least one mark of text before them.
    if (marks.size() < 4)
        return false;
    // groupInk returns marks in the order in which a scan from the top meets them, so they need
    // sorting before the last three are the rightmost.
    std::sort(marks.begin(), marks.end(), [](const InkPatch &a, const InkPatch &b) { return a.box.left() < b.box.left(); });
    // Starts with top and bottom exchanged, so that the first mark sets both.
    int lineTop = area.bottom(), lineBottom = area.top();
    for (const InkPatch &m : marks) {
        lineTop = std::min(lineTop, m.box.top());
        lineBottom = std::max(lineBottom, m.box.bottom());
    }
    const int lineHeight = lineBottom - lineTop + 1;
    const QList<InkPatch> dots = marks.mid(marks.size() - 3);
    for (const InkPatch &d : dots) {
        // Small, square-ish, and sitting on the line's baseline.
        if (d.box.height() * 3 > lineHeight || d.box.width() * 3 > lineHeight || d.box.width() > 2 * d.box.height() + 1)
            return false;
        if (std::abs(d.box.bottom() - dots[0].box.bottom()) > 1 || d.box.top() < lineTop + lineHeight / 2)
            return false;
    }
    // Evenly spaced.
    const int gap1 = dots[1].box.left() - dots[0].box.left(), gap2 = dots[2].box.left() - dots[1].box.left();
    // The distances between left edges may differ by one pixel, since dots are placed on whole
    // pixels.
    return gap1 > 1 && std::abs(gap1 - gap2) <= 1;
}

// Compares the commonest colour of the box's outermost pixels with that of a ring around it. The
// ring covers the second and third pixel outside the box; the one next to the edge belongs to
// neither, so a blended border pixel doesn't count.
double edgeContrast(const QImage &picture, const QRect &box)
{
    auto ringColour = [&](const QRect &outer, int thickness) {
        QHash<QRgb, int> counts;
        const QRect inner = outer.adjusted(thickness, thickness, -thickness, -thickness);
        // Pixels outside the picture are skipped, so a box at the window's edge is judged by the
        // sides that remain.
        for (int y = outer.top(); y <= outer.bottom(); ++y)
            for (int x = outer.left(); x <= outer.right(); ++x)
                if (picture.rect().contains(x, y) && !inner.contains(x, y))
                    ++counts[picture.pixel(x, y) | 0xFF000000u];
        QRgb colour = 0;
        int most = -1;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (it.value() > most) {
                most = it.value();
                colour = it.key();
            }
        return QColor(colour);
    };
    const QColor edge = ringColour(box, 1);
    const QColor surround = ringColour(box.adjusted(-3, -3, 3, 3), 2);
    return contrastRatio(edge, surround);
}

// Rates each patch of ink in a row by itself, where measureTexts lets the strongest pixel speak
// for a whole cell. A faint second line thus shows up beside a bold title. Only top-level rows and
// the box of column 0 are looked at.
QList<MeasuredText> measureDrawnRows(QWidget *window, const QAbstractItemView *view)
{
    QCoreApplication::processEvents();
    const QImage picture = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QList<MeasuredText> result;
    const QAbstractItemModel *model = view->model();
    if (!model)
        return result;
    const QWidget *viewport = view->viewport();
    for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
        const QModelIndex index = model->index(row, 0, view->rootIndex());
        const QRect area = onWindow(viewport, window, view->visualRect(index) & viewport->rect());
        if (area.isEmpty())
            continue;
        for (const InkPatch &patch : inkPatches(picture, area)) {
            // Marks of one or two pixel rows are passed over, such as a separator line.
            if (patch.box.height() <= 2)
                continue;
            // The patch's offset within its row tells apart several results that carry the same
            // text.
            result.append({describe(view) + QStringLiteral(" row ") + QString::number(row) + QStringLiteral(" at ")
                               + QString::number(patch.box.x() - area.x()) + u',' + QString::number(patch.box.y() - area.y()),
                           index.data(Qt::DisplayRole).toString(), patch.contrast, patch.box});
        }
    }
    return result;
}

QList<MeasuredText> measureTexts(QWidget *window)
{
    // Lets pending layout and paint work finish first. Nothing may run the event loop between the
    // grab and textSpots, or the areas could belong to another layout than the picture.
    QCoreApplication::processEvents();
    const QImage picture = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QList<MeasuredText> result;
    for (const Spot &spot : textSpots(window))
        result.append({spot.where, spot.text, measuredContrast(picture, spot.area), spot.area});
    return result;
}

// Returns the number of texts measured, 0 without a window. The checks don't stop at the first
// failure, so one run reports every faint text.
int expectReadable(QWidget *window, const QString &name)
{
    if (!window) {
        ADD_FAILURE() << name.toStdString() << ": no window";
        return 0;
    }
    // Saved before the checks, so that there is a picture of a failing window too.
    saveShot(window, name);
    // The frame is included, as a title bar takes up room on the screen as well.
    const QSize size = window->frameGeometry().size();
    EXPECT_LE(size.width(), kLaptopScreen.width()) << name.toStdString() << " is wider than a 1366 x 768 screen";
    EXPECT_LE(size.height(), kLaptopScreen.height()) << name.toStdString() << " is taller than a 1366 x 768 screen";
    const QList<MeasuredText> texts = measureTexts(window);
    // Without this a window in which no text was found would pass, as the loop below would have
    // nothing to check.
    EXPECT_FALSE(texts.isEmpty()) << name.toStdString() << ": no text found";
    for (const MeasuredText &t : texts)
        EXPECT_GE(t.contrast, kMinimumContrast)
            << name.toStdString() << ": \"" << t.text.left(60).toStdString() << "\" in " << t.where.toStdString()
            << " has a contrast of " << t.contrast << ":1";
    return int(texts.size());
}

// Does nothing unless PN_LOOK_SHOTS names a folder, so an ordinary run writes no pictures.
void saveShot(QWidget *window, const QString &name)
{
    const QString folder = qEnvironmentVariable("PN_LOOK_SHOTS");
    if (folder.isEmpty() || !window)
        return;
    QDir().mkpath(folder);
    QString file = name;
    // Each run of other characters becomes one hyphen: "Main window (de)" is saved as
    // Main-window-de-.png. Names that differ only in such characters share a file, and the later
    // picture replaces the earlier.
    file.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]+")), QStringLiteral("-"));
    window->grab().save(QDir(folder).filePath(file + QStringLiteral(".png")));
}

} // namespace pntest::look
