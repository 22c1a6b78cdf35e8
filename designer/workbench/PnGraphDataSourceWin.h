#pragma once
// The graph's series dialog. It edits the graph's own data sources in place
// while it runs, so every change is in the graph at once whichever way the
// dialog ends; only "Close" reports OK, which makes the caller write back
// and repaint. List item i stands for data source i.
//
// The right-hand controls always belong to the source they were filled
// from: an edit still pending when another item is chosen goes to the
// source it was typed for, never to the newly chosen one. Only the fields
// the user changed are written: a value the controls can't show exactly
// (finer than the thickness box's decimals, past its range) stays as it
// is stored. UI thread only.
#include "common/ColorText.h"

#include <QDialog>
#include <QString>

class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class TMainModule;
class TPnColorBox;
class TPnGraphDataSource;
class TPnGraphObject;

class TPnGraphDataSourceForm final : public QDialog {
    Q_OBJECT
public:
    explicit TPnGraphDataSourceForm(TMainModule &module, QWidget *parent = nullptr);

    // Fills the dialog from graph (not owned; it must outlive the run) and
    // runs it through the module's dialog service; true when it ended with
    // "Close".
    bool EditDataSources(TPnGraphObject *graph);
    void ShowDataSource(const TPnGraphDataSource &source);
    // Writes into the source they show the right-hand controls whose value
    // differs from what they showed when filled; nothing when they show
    // no source.
    void WriteDataSource();

    void lb_DataSourcesClick();
    void e_nameChange();
    void btn_axstyle_colorClick();
    void btn_variableClick();
    void btn_cancelClick();
    void btn_addClick();
    void btn_deleteClick();

    void done(int result) override;

    TPnGraphObject *EditedGraph = nullptr; // not owned
    bool Loading = false;

    QPushButton *btn_add;
    QPushButton *btn_delete;
    QListWidget *lb_DataSources;
    QLineEdit *e_name;
    QPushButton *btn_variable;
    TPnColorBox *cb_axstyle_color;
    QPushButton *btn_axstyle_color;
    QDoubleSpinBox *e_axstyle_thick;
    QComboBox *cb_axstyle_dash;
    QPushButton *btn_cancel;

private:
    // Shows source `index` (or none for -1) on the right.
    void showIndex(int index);
    TPnGraphDataSource *shownSource() const;
    // What was typed but not yet confirmed belongs to the source shown
    // until now.
    void takePendingEdit();

    TMainModule &m_module;
    // The source the right-hand controls were filled from; -1 for none.
    int m_shownIndex = -1;
    // What the controls showed after their fill or their last write.
    struct Shown {
        QString name;
        pn::Argb color = 0;
        double thickness = 0;
        int dash = -1;
    } m_shown;
    Shown controlValues() const;
};
