// What the user types into a property panel's number box is what the
// object gets, clamped to the box's range when committed.
#include "designer/workbench/PnNumberBox.h"

#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Enters a value by key events, as a user would. Selecting all and pressing Delete empties the
// field first, so the digits do not join the old number, and Return commits.
template <class Box>
void typeAndCommit(Box &box, const QString &text)
{
    box.show();
    box.setFocus();
    box.selectAll();
    QTest::keyClick(&box, Qt::Key_Delete);
    QTest::keyClicks(&box, text);
    QTest::keyClick(&box, Qt::Key_Return);
}

TEST(NumberBox, TypedNumbersAreClampedToTheRangeOnCommit)
{
    struct Case {
        int min, max;
        const char *typed;
        int expected;
    };
    const Case cases[] = {
        {0, 50, "400", 50},   // a stock box would keep "40"
        {0, 50, "35", 35},
        {-100, 100, "-50", -50},
        {0, 100, "-50", 0},
        {0, 10000, "9999", 9999},
    };
    for (const Case &c : cases) {
        TPnNumberBox box;
        box.setKeyboardTracking(false);
        box.setRange(c.min, c.max);
        // The start value, 1 or 0, differs from the expected result in each case, so a box that
        // ignored the typing would fail.
        box.setValue(c.min == 0 ? 1 : 0);
        typeAndCommit(box, QString::fromLatin1(c.typed));
        EXPECT_EQ(box.value(), c.expected) << c.typed << " in " << c.min << ".." << c.max;
    }
}

TEST(NumberBox, LettersAreRefused)
{
    TPnNumberBox box;
    box.setRange(0, 50);
    box.setValue(7);
    // Delete has already emptied the field, so Return commits with no number typed and the value
    // has to stay 7.
    typeAndCommit(box, QStringLiteral("x"));
    EXPECT_EQ(box.value(), 7);
}

TEST(FloatBox, TypedNumbersAreClampedToTheRangeOnCommit)
{
    TPnFloatBox box;
    box.setDecimals(1);
    box.setRange(-50, 50);
    typeAndCommit(box, QStringLiteral("-50"));
    EXPECT_DOUBLE_EQ(box.value(), -50);
    // One decimal is allowed, so 75.5 is entered whole and then limited to 50.
    typeAndCommit(box, QStringLiteral("75.5"));
    EXPECT_DOUBLE_EQ(box.value(), 50);
    typeAndCommit(box, QStringLiteral("12.5"));
    EXPECT_DOUBLE_EQ(box.value(), 12.5);
}

} // namespace
