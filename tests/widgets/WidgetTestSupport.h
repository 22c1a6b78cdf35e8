#pragma once
// Helpers the gauge kind tests share: element bytes, file round trips,
// golden elements, an offscreen canvas and the log's lines.
#include "common/Json.h"
#include "common/LogFile.h"
#include "designer/model/PnCustomObject.h"
#include "designer/model/PnNotifier.h"
#include "designer/model/PnProjectContainer.h"
#include "designer/widgets/PnWidgetKinds.h"
#include "support/TempDir.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QStringList>
#include <gtest/gtest.h>

namespace pntest {

// The object's element ({class name: body}) as compact JSON.
inline QByteArray elementBytes(TPnCustomObject &object)
{
    pn::Json array = pn::Json::array();
    object.SaveToJSON(array);
    EXPECT_EQ(array.size(), 1u);
    return pn::writeJson(array.at(0), pn::JsonLayout::Compact);
}

// Reads an element's bytes back through the object list reader, as a file
// load does. Null when the element did not load.
inline std::unique_ptr<TPnCustomObject> loadElement(const QByteArray &element, TProjectDataObject *data)
{
    RegisterGaugeKinds();
    auto parsed = pn::parseJson(QByteArray('[' + element + ']'));
    if (!parsed.ok())
        return nullptr;
    TPnObjectList list;
    LoadObjectList(parsed.value(), list, nullptr, data, false);
    if (list.size() != 1)
        return nullptr;
    return std::move(list.front());
}

// Saves, loads into a new object and saves again; the two texts must match.
inline void expectByteIdenticalRoundTrip(TPnCustomObject &object)
{
    TProjectDataObject data;
    const QByteArray first = elementBytes(object);
    auto back = loadElement(first, &data);
    ASSERT_TRUE(back) << first.toStdString();
    EXPECT_EQ(back->ClassName(), object.ClassName());
    EXPECT_EQ(elementBytes(*back).toStdString(), first.toStdString());
}

inline QByteArray goldenElement(const char *name)
{
    QFile f(QStringLiteral(PN_WIDGETS_TEST_DATA "/") + QString::fromUtf8(name));
    if (!f.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "missing fixture " << name;
    return f.readAll().trimmed();
}

// The keys of the element's body, in file order.
inline QStringList bodyKeys(TPnCustomObject &object)
{
    pn::Json array = pn::Json::array();
    object.SaveToJSON(array);
    QStringList keys;
    for (auto it = array.at(0).begin().value().begin(); it != array.at(0).begin().value().end(); ++it)
        keys << QString::fromStdString(it.key());
    return keys;
}

// A container to put kinds on and paint them, as the designer does.
struct Stage {
    TPnProjectContainer container;

    template <class Kind>
    Kind &add()
    {
        auto object = std::make_unique<Kind>(container.ProjectData.get());
        Kind &kind = *object;
        container.AddObject(std::move(object));
        return kind;
    }

    // The panel painted on a canvas of its own size.
    QImage paint(int width = 400, int height = 300)
    {
        container.Width = width;
        container.Height = height;
        QImage image(width, height, QImage::Format_ARGB32);
        image.fill(Qt::black);
        QPainter p(&image);
        container.Paint(&p);
        return image;
    }
};

// Collects what PnLog() writes while it lives.
class LogCapture {
public:
    LogCapture() { PnLog().setFileName(m_dir.file(QStringLiteral("log.txt"))); }
    ~LogCapture() { PnLog().setFileName(QString()); }
    QString text() const { return QString::fromUtf8(m_dir.read(QStringLiteral("log.txt"))); }

private:
    TempDir m_dir;
};

// Records the model's messages while it lives.
class MessageCapture : public TPnNotifier {
public:
    MessageCapture() { SetPnNotifier(this); }
    ~MessageCapture() override { SetPnNotifier(nullptr); }
    void showMessage(const QString &text) override { messages << text; }
    QStringList messages;
};

} // namespace pntest
