#include "designer/model/PnKindSupport.h"
#include "common/NumberText.h"
#include "designer/model/PnNotifier.h"

#include <algorithm>
#include <exception>
#include <limits>

namespace pn {

void drawBox(QPainter &canvas, const QRectF &rect, const PnFill &fill, const PnStroke &stroke, int radius)
{
    canvas.setBrush(makeBrush(fill, rect));
    canvas.setPen(makePen(stroke, rect));
    if (radius > 0)
        canvas.drawRoundedRect(rect, radius, radius);
    else
        canvas.drawRect(rect);
}

void PnStretchedPicture::draw(QPainter &canvas, const QRect &target, const QImage &picture)
{
    if (picture.isNull() || target.width() <= 0 || target.height() <= 0)
        return;
    // A scaled copy only pays when it is drawn 1:1 and is of a sane size;
    // otherwise the painter stretches the part that shows.
    constexpr qint64 kMaxCachedPixels = qint64(4096) * 4096;
    const bool plain = canvas.transform().type() <= QTransform::TxTranslate;
    if (!plain || qint64(target.width()) * target.height() > kMaxCachedPixels) {
        canvas.drawImage(QRectF(target), picture);
        return;
    }
    if (m_scaled.isNull() || m_sourceKey != picture.cacheKey() || m_scaled.size() != target.size()) {
        m_scaled = picture.scaled(target.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        m_sourceKey = picture.cacheKey();
        ++m_rescales;
    }
    canvas.drawImage(target.topLeft(), m_scaled);
}

LookWord applyLookWord(const QString &property, const QString &sub, const QString &value, PnFill *fill,
                       PnStroke *stroke)
{
    const bool isFill = property == QLatin1String("FILL") && fill;
    const bool isStroke = property == QLatin1String("STROKE") && stroke;
    if (!isFill && !isStroke)
        return LookWord::NotMatched;
    if (sub == QLatin1String("COLOR")) {
        const auto color = colorFromText(value);
        if (!color)
            return LookWord::Failed;
        (isFill ? fill->Color : stroke->Color) = *color;
        return LookWord::Applied;
    }
    if (sub == QLatin1String("KIND")) {
        (isFill ? fill->Kind : stroke->Kind) = TPnCustomObject::StringToBrushKind(value);
        return LookWord::Applied;
    }
    if (isStroke && sub == QLatin1String("THICKNESS")) {
        const auto thickness = parseInt32(value, HexPrefix::Accepted);
        if (!thickness)
            return LookWord::Failed;
        stroke->Thickness = float(*thickness);
        return LookWord::Applied;
    }
    return LookWord::NotMatched;
}

namespace {

TPnObjectHolder *holderOf(TPnCustomObject &object)
{
    return dynamic_cast<TPnObjectHolder *>(&object);
}

} // namespace

bool removeFromObjectTree(TPnObjectList &list, TPnCustomObject *object)
{
    const auto it = std::find_if(list.begin(), list.end(), [object](const auto &p) { return p.get() == object; });
    if (it != list.end()) {
        // Taken out of the list before it is freed, so nothing reaches a
        // half-destroyed object through the list.
        std::unique_ptr<TPnCustomObject> gone = std::move(*it);
        list.erase(it);
        return true;
    }
    for (auto &child : list)
        if (TPnObjectHolder *holder = holderOf(*child); holder && holder->RemoveObject(object))
            return true;
    return false;
}

bool moveInObjectTree(TPnObjectList &list, TPnCustomObject *object, int how)
{
    if (moveObjectInList(list, object, how))
        return true;
    for (auto &child : list)
        if (TPnObjectHolder *holder = holderOf(*child); holder && holder->MoveObject(object, how))
            return true;
    return false;
}

void drawObjectList(QPainter &canvas, TPnObjectList &list, bool designFrame, const QString &message)
{
    for (auto &child : list) {
        if (!child->Visible)
            continue;
        canvas.save();
        try {
            child->Draw(canvas, designFrame);
        } catch (const std::exception &) {
            PnShowMessage(message);
        }
        canvas.restore();
    }
}

void moveObjectList(TPnObjectList &list, int dx, int dy)
{
    auto moved = [](int v, int d) {
        return int(std::clamp<qint64>(qint64(v) + d, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    };
    for (auto &child : list) {
        try {
            child->SetBounds(moved(child->Left, dx), moved(child->Top, dy), child->Width, child->Height);
        } catch (const std::exception &) {
            PnShowMessage(QStringLiteral("Error updating ogbject position."));
        }
    }
}

int countObjectTree(const TPnCustomObject &object)
{
    int n = 1;
    for (const auto &child : object.Children)
        n += countObjectTree(*child);
    return n;
}

} // namespace pn
