/*
 * Gives the mapping dialogs their shared look in code, with colours set through palettes and paint
 * helpers. inputLayout builds on the other two functions: it makes both panels with panel and
 * styles both labels with captionFont. The caller creates the edit and the labels first and then
 * hands them over to be placed.
 */
#include "server/windows/MappingLook.h"

#include "server/windows/PnHoverLabel.h"
#include "server/windows/ServerLook.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>

namespace pn::mappinglook {

QFrame *panel(QWidget *parent, const QString &colour, const QString &objectName)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(objectName);
    pn::look::paintArea(frame, QColor(colour), pn::serverlook::kText);
    return frame;
}

void captionFont(TPnHoverLabel *label)
{
    label->setFont(pn::serverlook::arialPixels(21));
}

void inputLayout(QDialog *dialog, QLineEdit *edit, TPnHoverLabel *ok, TPnHoverLabel *cancel)
{
    auto *outer = new QHBoxLayout(dialog);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    QFrame *area = panel(dialog, kAreaColour, QStringLiteral("Panel1"));
    auto *areaLayout = new QHBoxLayout(area);
    areaLayout->setContentsMargins(12, 12, 12, 12);
    // The panel becomes the edit's parent and so deletes it; the dialog keeps only a plain
    // pointer.
    edit->setParent(area);
    {
        QPalette p = edit->palette();
        p.setColor(QPalette::Base, QColor(kAreaColour));
        p.setColor(QPalette::Text, pn::serverlook::kText);
        edit->setPalette(p);
        edit->setFont(pn::serverlook::arialPixels(40));
    }
    areaLayout->addWidget(edit);
    // The stretch gives the edit's area what the fixed bar leaves: in a dialog 852 wide, 852 - 282
    // = 570.
    outer->addWidget(area, 1);

    QFrame *bar = panel(dialog, kBarColour, QStringLiteral("PanelBar"));
    bar->setFixedWidth(282);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(12, 0, 12, 0);
    ok->setParent(bar);
    cancel->setParent(bar);
    captionFont(ok);
    captionFont(cancel);
    barLayout->addWidget(ok);
    barLayout->addWidget(cancel);
    outer->addWidget(bar);
}

} // namespace pn::mappinglook
