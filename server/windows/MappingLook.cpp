#include "server/windows/MappingLook.h"

#include "server/windows/PnHoverLabel.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>

namespace pn::mappinglook {

QFrame *panel(QWidget *parent, const QString &colour, const QString &objectName)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(objectName);
    frame->setStyleSheet(QStringLiteral("QFrame#") + objectName + QStringLiteral(" { background: ") + colour +
                         QStringLiteral("; border: none; }"));
    return frame;
}

void inputLayout(QDialog *dialog, QLineEdit *edit, TPnHoverLabel *ok, TPnHoverLabel *cancel)
{
    auto *outer = new QHBoxLayout(dialog);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    QFrame *area = panel(dialog, kAreaColour, QStringLiteral("Panel1"));
    auto *areaLayout = new QHBoxLayout(area);
    areaLayout->setContentsMargins(12, 12, 12, 12);
    edit->setParent(area);
    edit->setStyleSheet(QStringLiteral("QLineEdit { color: white; background: ") + kAreaColour +
                        QStringLiteral("; border: 1px solid #3A4A58; font-family: Arial; font-size: 40px; }"));
    areaLayout->addWidget(edit);
    outer->addWidget(area, 1);

    QFrame *bar = panel(dialog, kBarColour, QStringLiteral("PanelBar"));
    bar->setFixedWidth(282);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(12, 0, 12, 0);
    ok->setParent(bar);
    cancel->setParent(bar);
    barLayout->addWidget(ok);
    barLayout->addWidget(cancel);
    outer->addWidget(bar);
}

} // namespace pn::mappinglook
