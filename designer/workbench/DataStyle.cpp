#include "designer/workbench/DataStyle.h"

TDataModuleStyle::TDataModuleStyle()
{
    StyleBookPn = QStringLiteral(R"(
QMainWindow#MainForm { background: #5A666E; }
QWidget#Layout_Top_Bar, QFrame#MultiViewObjects, QWidget#Rectangle1, QWidget#rect_Right_Content,
QWidget#Layout_Left { background: #1F2325; }
QWidget#rect_Top_Blue_Line { background: #5A666E; }
QWidget#Center_Rect, QScrollArea#ScrollBoxEditWin, QWidget#ScrollBoxEditWinContent { background: #525252; }
QToolButton[pnToolbar="true"] { color: #ECECEC; font: 11px "Roboto"; border: none; background: transparent; }
QToolButton[pnToolbar="true"]:hover { background: #3C5D77; }
QToolButton[pnToolbar="true"]:disabled { color: #6C6C6C; }
QFrame[pnSeparator="true"] { background: #6C6C6C; }
QLabel#lab_projectname { color: white; font-size: 18px; }
QLabel#lab_filename { color: #ECECEC; font: 14px "Roboto"; }
QLabel#l_info { color: #ECECEC; }
QLabel#lab_count { color: #ECECEC; font-size: 16px; }
QTreeWidget#PN_Project_View { background: #2A2F31; color: #ECECEC; border: none; }
QScrollArea#VertScrollBoxSettings { background: #1F2325; border: none; }
QWidget#Container { background: #1F2325; }
QWidget#Container QLabel { color: #ECECEC; }
QLabel[pnSection="true"] { background: #191919; color: white; padding-left: 6px; }
)");
}
