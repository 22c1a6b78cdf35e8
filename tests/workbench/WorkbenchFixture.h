#pragma once
// A designer as the program builds it: a data folder in a temp dir, the
// main module with a recording dialog service, the style and the main
// window, shown offscreen and large enough to show the whole canvas.
#include "common/LogFile.h"
#include "designer/model/PnModelKinds.h"
#include "designer/widgets/PnButtonKinds.h"
#include "designer/widgets/PnWidgetKinds.h"
#include "designer/workbench/DataStyle.h"
#include "designer/workbench/DialogService.h"
#include "designer/workbench/MainDataModule.h"
#include "designer/workbench/MainWin.h"
#include "designer/workbench/PnCanvasBox.h"
#include "designer/workbench/PnSettingsForm.h"
#include "support/EventLoop.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <QtTest/QTest>
#include <gtest/gtest.h>
#include <memory>

namespace pntest {

inline void registerAllKinds()
{
    RegisterModelKinds();
    RegisterGaugeKinds();
    RegisterButtonKinds();
}

class WorkbenchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerAllKinds();
        QDir(dir.path()).mkpath(QStringLiteral("Data"));
        module = std::make_unique<TMainModule>(dialogs, dir.path());
        makeWindow();
    }

    void makeWindow(const QString &panelPath = QString())
    {
        window.reset();
        window = std::make_unique<TMainForm>(*module, style, panelPath);
        window->resize(1900, 1200);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    void TearDown() override
    {
        QCoreApplication::processEvents();
        window.reset();
        module.reset();
        PnLog().setFileName(QString());
    }

    QWidget *canvas() const { return window->pBox; }
    void press(int x, int y, Qt::MouseButton b = Qt::LeftButton)
    {
        QTest::mousePress(canvas(), b, {}, QPoint(x, y));
    }
    void move(int x, int y) { QTest::mouseMove(canvas(), QPoint(x, y)); }
    void release(int x, int y, Qt::MouseButton b = Qt::LeftButton)
    {
        QTest::mouseRelease(canvas(), b, {}, QPoint(x, y));
    }
    void click(int x, int y)
    {
        press(x, y);
        release(x, y);
    }
    // Right-clicks the canvas and runs `inMenu` while the canvas menu is up.
    void canvasMenuAt(int x, int y, std::function<void(QMenu &)> inMenu)
    {
        const int shown = int(dialogs.MenusShown.size());
        dialogs.MenuHandlers.push_back(std::move(inMenu));
        press(x, y, Qt::RightButton);
        release(x, y, Qt::RightButton);
        ASSERT_TRUE(waitUntil([&] { return int(dialogs.MenusShown.size()) > shown; }));
    }
    void drag(QPoint from, QPoint to)
    {
        press(from.x(), from.y());
        move((from.x() + to.x()) / 2, (from.y() + to.y()) / 2);
        move(to.x(), to.y());
        release(to.x(), to.y());
    }
    // Arms the palette with a kind (by its button) and drags out a new object.
    TPnCustomObject *place(int kind, QPoint from, QPoint to)
    {
        window->PaletteButtons.at(kind)->click();
        drag(from, to);
        return window->Selected();
    }

    // Adds a new object of a kind to the top level and rebuilds the tree.
    template <class Kind>
    Kind *addObject(int l, int t, int w, int h)
    {
        auto object = std::make_unique<Kind>(window->Project().ProjectData.get());
        object->SetBounds(l, t, w, h);
        Kind *raw = object.get();
        window->Project().AddObject(std::move(object));
        window->BuildObjectTree();
        return raw;
    }
    // Selects the object as the canvas would and opens its property panel.
    void selectObject(TPnCustomObject *object)
    {
        window->SetSelected(object);
        window->OpenPropertyPanel();
    }
    TPnSettingsForm *panel() const { return window->PropertyPanel(); }
    // A control of the open property panel by its name, or null.
    template <class W>
    W *control(const char *name) const
    {
        return panel() ? panel()->Control<W>(QString::fromLatin1(name)) : nullptr;
    }

    TempDir dir;
    TPnRecordingDialogService dialogs;
    TDataModuleStyle style;
    std::unique_ptr<TMainModule> module;
    std::unique_ptr<TMainForm> window;
};

} // namespace pntest
