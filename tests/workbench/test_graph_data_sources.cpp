// The graph's series dialog, opened from the graph panel's "Edit": it edits
// the graph's own series in place, list item i stands for series i, an edit
// goes to the series it was typed for, and only "Close" makes the panel
// write back.
#include "WorkbenchFixture.h"
#include "designer/widgets/PnGraphObj.h"
#include "designer/workbench/EditTextWin.h"
#include "designer/workbench/PnColorBox.h"
#include "designer/workbench/PnGraphDataSourceWin.h"
#include "designer/workbench/PnSettingsForm.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

class GraphDataSources : public pntest::WorkbenchTest {
protected:
    void SetUp() override
    {
        pntest::WorkbenchTest::SetUp();
        auto object = std::make_unique<TPnGraphObject>(window->Project().ProjectData.get());
        object->SetBounds(10, 10, 300, 200);
        graph = object.get();
        window->Project().AddObject(std::move(object));
        window->BuildObjectTree();
        window->SetSelected(graph);
        window->OpenPropertyPanel();
        window->PropertyPanel()->OnObjectChange = [this](QObject *) { ++writeBacks; };
    }
    // Opens the dialog from the panel and lets `steps` work in it.
    void edit(std::function<void(TPnGraphDataSourceForm &)> steps)
    {
        dialogs.DialogHandlers.push_back(
            [steps = std::move(steps)](QDialog &d) { steps(dynamic_cast<TPnGraphDataSourceForm &>(d)); });
        window->PropertyPanel()->Control<QPushButton>(QStringLiteral("btn_data_sources"))->click();
    }
    static void typeName(TPnGraphDataSourceForm &f, const QString &name)
    {
        f.e_name->selectAll();
        QTest::keyClicks(f.e_name, name);
    }
    QString variable(int i) const { return graph->DataSources.at(size_t(i))->Variable; }

    TPnGraphObject *graph = nullptr;
    int writeBacks = 0;
};

} // namespace

TEST_F(GraphDataSources, ANewGraphShowsItsTwoSeriesWithTheFirstSelected)
{
    graph->DataSources[0]->LineStyle.Thickness = 3.5f;
    graph->DataSources[0]->LineStyle.Dash = TPnDash::Dot;
    edit([](TPnGraphDataSourceForm &f) {
        EXPECT_EQ(f.windowTitle(), QStringLiteral("Graph: Data Sources"));
        ASSERT_EQ(f.lb_DataSources->count(), 2);
        EXPECT_EQ(f.lb_DataSources->item(0)->text(), QStringLiteral("<empty>"));
        EXPECT_EQ(f.lb_DataSources->item(1)->text(), QStringLiteral("<TEST>"));
        EXPECT_EQ(f.lb_DataSources->currentRow(), 0);
        EXPECT_EQ(f.e_name->text(), QStringLiteral("<empty>"));
        EXPECT_DOUBLE_EQ(f.e_axstyle_thick->value(), 3.5);
        EXPECT_EQ(f.cb_axstyle_dash->currentText(), QStringLiteral("Dot"));
    });
    EXPECT_EQ(variable(0), QStringLiteral("<empty>")) << "opening changes nothing";
    EXPECT_FLOAT_EQ(graph->DataSources[0]->LineStyle.Thickness, 3.5f);
}

TEST_F(GraphDataSources, ANameGoesToTheSeriesItWasTypedFor)
{
    // The list may change its row before or after the edit reports: either
    // way the name belongs to the row it was typed in.
    edit([](TPnGraphDataSourceForm &f) {
        typeName(f, QStringLiteral("cpu"));
        f.lb_DataSources->setCurrentRow(1);
        emit f.e_name->editingFinished();
        EXPECT_EQ(f.e_name->text(), QStringLiteral("<TEST>"));
        typeName(f, QStringLiteral("gpu"));
        emit f.e_name->editingFinished();
        f.lb_DataSources->setCurrentRow(0);
        EXPECT_EQ(f.e_name->text(), QStringLiteral("cpu"));
        EXPECT_EQ(f.lb_DataSources->item(0)->text(), QStringLiteral("cpu"));
        EXPECT_EQ(f.lb_DataSources->item(1)->text(), QStringLiteral("gpu"));
        f.btn_cancel->click();
    });
    EXPECT_EQ(variable(0), QStringLiteral("cpu"));
    EXPECT_EQ(variable(1), QStringLiteral("gpu"));
}

TEST_F(GraphDataSources, CloseWritesBackAndTheCloseBoxKeepsTheChangesWithout)
{
    edit([](TPnGraphDataSourceForm &f) {
        f.cb_axstyle_dash->setCurrentIndex(2); // Dash
        f.btn_cancel->click();
    });
    EXPECT_EQ(graph->DataSources[0]->LineStyle.Dash, TPnDash::Dash);
    EXPECT_EQ(writeBacks, 1);

    edit([](TPnGraphDataSourceForm &f) {
        f.lb_DataSources->setCurrentRow(1);
        f.cb_axstyle_dash->setCurrentIndex(1); // Dot
        f.cb_axstyle_color->setColor(0xFF00FF00);
        f.e_axstyle_thick->setValue(4);
        typeName(f, QStringLiteral("temp")); // still being typed
        f.reject();
    });
    const TPnGraphDataSource &second = *graph->DataSources[1];
    EXPECT_EQ(second.LineStyle.Dash, TPnDash::Dot);
    EXPECT_EQ(second.LineStyle.Color, 0xFF00FF00u);
    EXPECT_FLOAT_EQ(second.LineStyle.Thickness, 4.0f);
    EXPECT_EQ(second.Variable, QStringLiteral("temp"));
    EXPECT_EQ(graph->DataSources[0]->LineStyle.Dash, TPnDash::Dash);
    // What the dialog changed in place is told, so the project counts as
    // changed; the close box itself makes nothing else happen.
    EXPECT_EQ(writeBacks, 2);

    // "Close" after looking only: nothing to tell.
    edit([](TPnGraphDataSourceForm &f) {
        f.lb_DataSources->setCurrentRow(1);
        f.btn_cancel->click();
    });
    EXPECT_EQ(writeBacks, 2);
}

TEST_F(GraphDataSources, OnlyWhatTheUserChangedIsWritten)
{
    // Values the controls can't show exactly: finer than the thickness
    // box's decimals, past its range.
    PnStroke &first = graph->DataSources[0]->LineStyle;
    PnStroke &second = graph->DataSources[1]->LineStyle;
    first.Thickness = 1.125f;
    second.Thickness = 20000;
    second.Color = 0x80123456;
    edit([](TPnGraphDataSourceForm &f) {
        f.show();
        f.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
        // Renamed by keys, one series after the other, chosen by the mouse.
        QTest::mouseClick(f.e_name, Qt::LeftButton);
        typeName(f, QStringLiteral("cpu"));
        QTest::keyClick(f.e_name, Qt::Key_Return);
        const QRect row = f.lb_DataSources->visualItemRect(f.lb_DataSources->item(1));
        QTest::mouseClick(f.lb_DataSources->viewport(), Qt::LeftButton, {}, row.center());
        ASSERT_EQ(f.lb_DataSources->currentRow(), 1);
        QTest::mouseClick(f.e_name, Qt::LeftButton);
        typeName(f, QStringLiteral("gpu"));
        QTest::keyClick(f.e_name, Qt::Key_Return);
        // The dash of the second series, chosen in its box.
        f.cb_axstyle_dash->setFocus();
        QTest::keyClick(f.cb_axstyle_dash, Qt::Key_Down);
        f.btn_cancel->click();
    });
    EXPECT_EQ(variable(0), QStringLiteral("cpu"));
    EXPECT_EQ(variable(1), QStringLiteral("gpu"));
    EXPECT_EQ(second.Dash, TPnDash::Dot);
    EXPECT_FLOAT_EQ(first.Thickness, 1.125f);
    EXPECT_FLOAT_EQ(second.Thickness, 20000.0f);
    EXPECT_EQ(second.Color, 0x80123456u);

    // A thickness typed is written, rounded as the box shows it.
    edit([](TPnGraphDataSourceForm &f) {
        f.e_axstyle_thick->setFocus();
        f.e_axstyle_thick->selectAll();
        QTest::keyClicks(f.e_axstyle_thick, QStringLiteral("2.5"));
        QTest::keyClick(f.e_axstyle_thick, Qt::Key_Return);
        f.btn_cancel->click();
    });
    EXPECT_FLOAT_EQ(first.Thickness, 2.5f);
    EXPECT_FLOAT_EQ(second.Thickness, 20000.0f);
}

TEST_F(GraphDataSources, TheVariableDotsOpenTheTextDialog)
{
    edit([this](TPnGraphDataSourceForm &f) {
        dialogs.DialogHandlers.push_back([](QDialog &d) {
            auto &text = dynamic_cast<TEditTextForm &>(d);
            EXPECT_EQ(text.MemoText->toPlainText(), QStringLiteral("<empty>"));
            text.MemoText->setPlainText(QStringLiteral("ram"));
            text.btn_ok->click();
        });
        f.btn_variable->click();
        EXPECT_EQ(f.lb_DataSources->item(0)->text(), QStringLiteral("ram"));
        f.btn_variable->click(); // nothing queued: cancelled
    });
    EXPECT_EQ(dialogs.DialogTitles,
              QStringList({QStringLiteral("Graph: Data Sources"), QStringLiteral("Text"), QStringLiteral("Text")}));
    EXPECT_EQ(variable(0), QStringLiteral("ram"));
}

TEST_F(GraphDataSources, WithoutSeriesNothingIsWritten)
{
    graph->DataSources.clear();
    edit([](TPnGraphDataSourceForm &f) {
        EXPECT_EQ(f.lb_DataSources->count(), 0);
        typeName(f, QStringLiteral("cpu"));
        emit f.e_name->editingFinished();
        f.cb_axstyle_dash->setCurrentIndex(3);
        f.btn_axstyle_color->click();
        f.btn_delete->click();
        f.btn_cancel->click();
    });
    EXPECT_TRUE(graph->DataSources.empty());
}

TEST_F(GraphDataSources, AddAndDeleteKeepListAndSeriesInStep)
{
    edit([](TPnGraphDataSourceForm &f) {
        f.btn_add->click();
        ASSERT_EQ(f.lb_DataSources->count(), 3);
        EXPECT_EQ(f.lb_DataSources->currentRow(), 2);
        typeName(f, QStringLiteral("third"));
        emit f.e_name->editingFinished();
        f.lb_DataSources->setCurrentRow(0);
        f.btn_delete->click();
        ASSERT_EQ(f.lb_DataSources->count(), 2);
        EXPECT_EQ(f.lb_DataSources->item(0)->text(), QStringLiteral("<TEST>"));
        EXPECT_EQ(f.e_name->text(), f.lb_DataSources->currentItem()->text());
        f.btn_cancel->click();
    });
    ASSERT_EQ(graph->DataSources.size(), 2u);
    EXPECT_EQ(variable(0), QStringLiteral("<TEST>"));
    EXPECT_EQ(variable(1), QStringLiteral("third"));
}
