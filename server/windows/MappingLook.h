#pragma once
// The look the three mapping dialogs share: dark button bars and input
// areas, white label buttons.
#include <QString>

class QDialog;
class QFrame;
class QLineEdit;
class QWidget;
class TPnHoverLabel;

namespace pn::mappinglook {

inline const QString kBarColour = QStringLiteral("#151B20");  // the button bars
inline const QString kAreaColour = QStringLiteral("#1F2830"); // the list and input areas

// A plain panel filled with one colour.
QFrame *panel(QWidget *parent, const QString &colour, const QString &objectName);

// The label buttons' captions: white 21-pixel Arial.
void captionFont(TPnHoverLabel *label);

// The layout of the key and variable dialogs: the edit on the left in its
// area, the bar with "Ok" and "Cancel" (282 wide) on the right.
void inputLayout(QDialog *dialog, QLineEdit *edit, TPnHoverLabel *ok, TPnHoverLabel *cancel);

} // namespace pn::mappinglook
