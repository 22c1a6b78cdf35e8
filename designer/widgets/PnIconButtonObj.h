#pragma once
// The icon button: the text button's caption and looks with an off and an
// on icon placed above, left of, below or right of the caption.
#include "designer/widgets/PnButtonCore.h"

#include <QRectF>

enum TPnIconPos : int { ipTop = 0, ipLeft = 1, ipBottom = 2, ipRight = 3 };

class TPnIconButtonObject : public TPnCaptionButton {
public:
    explicit TPnIconButtonObject(TProjectDataObject *projectData);

    QString ClassName() const override { return QStringLiteral("TPnIconButtonObject"); }
    // Copies only from another icon button: the caption list and both icons.
    void Assign(const TPnCustomObject *source) override;
    void Draw(QPainter &canvas, bool designFrame) override;
    void SaveToJSON(pn::Json &objects) override;
    void LoadFromJSON(const pn::Json &body) override;

    struct Layout {
        QRectF Icon;    // IconWidth x IconHeight, never reduced to fit
        QRectF Caption; // the rest of the button beside the icon, 5 px apart
    };
    // The icon and caption rectangles for IconPos; an IconPos outside 0..3
    // is laid out as TOP.
    Layout IconLayout() const;

    PnPicture BitmapOff;
    PnPicture BitmapOn;
    int IconPos = ipTop;
    int IconHeight = 64;
    int IconWidth = 64;
};
