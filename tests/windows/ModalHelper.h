#pragma once
// Acts on a modal dialog once it is on screen, from the event loop its
// exec() runs, so tests can drive windows that block in Execute.
#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>
#include <functional>

namespace pntest {

template <class W>
void whenShown(std::function<void(W *)> step)
{
    auto *timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, step] {
        if (auto *w = dynamic_cast<W *>(QApplication::activeModalWidget()); w && w->isVisible()) {
            timer->stop();
            timer->deleteLater();
            step(w);
        }
    });
    timer->start();
}

inline void clickButtonText(QWidget *box, const QString &text)
{
    for (QPushButton *b : box->findChildren<QPushButton *>())
        if (b->text() == text) {
            b->click();
            return;
        }
}

inline void click(QWidget *w)
{
    QTest::mouseClick(w, Qt::LeftButton);
}

} // namespace pntest
