#pragma once
// Small kinds that exercise the object base, the factory and the container
// the way the real kinds do: a box with looks and text, and a holder that
// plays the layout's part (class name "TPnLayoutObject").
#include "designer/model/PnCustomObject.h"
#include "designer/model/PnNotifier.h"

#include <QStringList>

namespace pntest {

class TestBox : public TPnCustomObject {
public:
    explicit TestBox(TProjectDataObject *data);
    QString ClassName() const override { return QStringLiteral("TPnTestBox"); }
    void Assign(const TPnCustomObject *source) override;
    void Draw(QPainter &canvas, bool designFrame) override;
    void SaveToJSON(pn::Json &objects) override;
    void LoadFromJSON(const pn::Json &body) override;
    void RunFunction(const QString &objectName, const QString &property, const QString &subProperty,
                     const QString &value) override;
    void SetButtonState(bool on) override { calls << QStringLiteral("state:%1").arg(on); }
    void MouseDown(int x, int y) override { calls << QStringLiteral("down:%1,%2").arg(x).arg(y); }
    void MouseMove(int x, int y) override { calls << QStringLiteral("move:%1,%2").arg(x).arg(y); }
    void MouseUp() override { calls << QStringLiteral("up"); }

    QString Text = QStringLiteral("Box");
    int CornerRadius = 0;
    pn::Argb TextColor = 0xFFFFFFFF;
    TPnTextAlign TextAlign = TPnTextAlign::Center;
    PnFill Fill;
    PnStroke Stroke;
    PnFont Font;
    PnPicture Picture;
    bool ThrowInDraw = false;
    bool ThrowInSave = false;
    QStringList calls;
};

class TestLayout : public TPnCustomObject, public TPnObjectHolder {
public:
    explicit TestLayout(TProjectDataObject *data);
    QString ClassName() const override { return QStringLiteral("TPnLayoutObject"); }
    void SetDesignMode(bool on) override;
    void Draw(QPainter &canvas, bool designFrame) override;
    void SaveToJSON(pn::Json &objects) override;
    void LoadFromJSON(const pn::Json &body) override;
    bool RemoveObject(TPnCustomObject *object) override;
    bool MoveObject(TPnCustomObject *object, int how) override;
    TPnCustomObject *AddObject(std::unique_ptr<TPnCustomObject> child);
};

// Registers both kinds with the factory (idempotent).
void registerTestKinds();

// Records the messages the model shows, in order.
class RecordingNotifier : public TPnNotifier {
public:
    RecordingNotifier() { SetPnNotifier(this); }
    ~RecordingNotifier() override { SetPnNotifier(nullptr); }
    void showMessage(const QString &text) override
    {
        messages << text;
        if (onMessage)
            onMessage(text);
    }
    QStringList messages;
    std::function<void(const QString &)> onMessage;
};

} // namespace pntest
