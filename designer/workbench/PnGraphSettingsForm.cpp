/*
 * Builds the property rows for a graph and handles the two buttons whose data needs an editor of
 * its own. Ordinary rows carry a load and a write function, or a field accessor, that reach the
 * graph being edited. The button handlers change the graph directly and then tell WriteToObject
 * whether anything differs from before.
 */
#include "designer/workbench/PnGraphSettingsForm.h"
#include "common/TextUtil.h"
#include "designer/widgets/PnGraphObj.h"
#include "designer/workbench/MainDataModule.h"
#include "designer/workbench/PnGraphDataSourceWin.h"

void TPnGraphSettingsForm::BuildRows(TPnPanelRows &rows)
{
    using Graph = TPnGraphObject;
    GeometryRows(rows);
    FrameAndFillRows<Graph>(rows, {.FrameColorButton = QStringLiteral("btn_frame_color")});
    // Looks the graph up at each load or write instead of capturing a pointer while the rows are
    // built. The row functions use the result unchecked, so they need a graph being edited when
    // they run.
    auto graph = [this] { return Edited<Graph>(); };

    rows.Section(QStringLiteral("Axis"));
    rows.Indent = true;
    rows.Button(
        QStringLiteral("..."), QStringLiteral("btn_xaxis_edit"), [this] { btn_xaxis_editClick(); },
        QStringLiteral("X Axis"));
    rows.Integer(QStringLiteral("Max Value"), QStringLiteral("e_max_value"), 0, 1000000,
                 [graph] { return graph()->MaxValue; }, [graph](int v) { graph()->MaxValue = v; });
    rows.Check(QStringLiteral("Show Y Labels"), QStringLiteral("cb_y_labels"), [graph] { return graph()->ShowYAxis; },
               [graph](bool v) { graph()->ShowYAxis = v; });
    rows.Check(QStringLiteral("Show X Labels"), QStringLiteral("cb_x_labels"), [graph] { return graph()->ShowXAxis; },
               [graph](bool v) { graph()->ShowXAxis = v; });
    rows.Check(QStringLiteral("Value Marker"), QStringLiteral("cb_value_marker"),
               [graph] { return graph()->ShowPointMark; }, [graph](bool v) { graph()->ShowPointMark = v; });
    rows.Indent = false;

    TPnFrameRowNames axis;
    axis.Section = QStringLiteral("Axis Style");
    // An axis line has no corners, so the name is cleared and FrameRows gets no radius accessor
    // below.
    axis.CornerRadius.clear();
    axis.Color = QStringLiteral("cb_axstyle_color");
    axis.ColorButton = QStringLiteral("btn_axstyle_color");
    axis.Thickness = QStringLiteral("e_axstyle_thick");
    axis.Kind = QStringLiteral("cb_axstyle_kind");
    axis.KindButton = QStringLiteral("btn_axstyle_kind");
    axis.Dash = QStringLiteral("cb_axstyle_dash");
    FrameRows(rows, axis, Field(&Graph::AxisStroke));

    rows.Section(QStringLiteral("Label Style"));
    rows.Indent = true;
    ColorRow(rows, QStringLiteral("Text Color"), QStringLiteral("cb_color_box"), QStringLiteral("btn_text_color"),
             Field(&Graph::LabelColor));
    TPnFontRowNames label;
    // The text colour already has its own row above, bound to LabelColor, so the font rows are
    // given no colour names and just the font accessor.
    label.Color.clear();
    label.ColorButton.clear();
    FontRows(rows, label, {Field(&Graph::LabelFont), {}, {}, {}, {}});
    // Set again so that the next row is indented whatever FontRows leaves here.
    rows.Indent = true;
    rows.Check(QStringLiteral("Wrap Text"), QStringLiteral("cb_wraptext"), [graph] { return graph()->WrapText; },
               [graph](bool v) { graph()->WrapText = v; });
    rows.Indent = false;

    rows.Section(QStringLiteral("Data Sources"));
    rows.Button(QStringLiteral("Edit"), QStringLiteral("btn_data_sources"), [this] { btn_data_sourcesClick(); });
}

void TPnGraphSettingsForm::btn_xaxis_editClick()
{
    auto *graph = Edited<TPnGraphObject>();
    if (!graph)
        return;
    const QStringList before = graph->XAxisList;
    // Each label is edited as one line: "Jan" and "Feb" become two lines of text and are split
    // into two entries again. Comparing the lists afterwards keeps an unchanged text from counting
    // as an edit.
    graph->XAxisList = pn::splitLines(Module.EditText(pn::joinCrlf(graph->XAxisList), Container));
    WriteToObject(graph->XAxisList != before);
}

void TPnGraphSettingsForm::btn_data_sourcesClick()
{
    auto *graph = Edited<TPnGraphObject>();
    if (!graph)
        return;
    // Taken before the dialog runs, because afterwards the old series values are gone. An edit
    // that is undone by hand before closing gives equal snapshots and so reports no change.
    const QByteArray before = ObjectSnapshot();
    TPnGraphDataSourceForm form(Module, Container ? Container->window() : nullptr);
    // The dialog edits the series in place, also when it is closed
    // otherwise than by "Close": a change is told however it closes, and
    // "Close" after no change leaves the project unchanged.
    form.EditDataSources(graph);
    WriteToObject(ObjectSnapshot() != before);
}
