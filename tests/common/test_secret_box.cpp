/*
 * Seals text with a key kept in a file and checks who can open it again. The key belongs to the
 * path, not to the object, so a second box on the same file opens what the first one sealed.
 * Opening goes by the "pnsec1:" mark: text without it is returned as it is, text with it must
 * decode and fit the key or the result is an error.
 */
#include "common/SecretBox.h"
#include "support/TempDir.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using pn::SecretBox;

TEST(SecretBox, SealOpenAndPlainPassThrough)
{
    pntest::TempDir dir;
    const QString keyPath = dir.file(QStringLiteral("cfg/panelon/secret.key"));
    SecretBox box(keyPath);

    auto sealed = box.seal(QStringLiteral("p\u00E4ss"));
    ASSERT_TRUE(sealed.ok()) << sealed.error().toStdString();
    EXPECT_TRUE(sealed->startsWith(QStringLiteral("pnsec1:")));
    EXPECT_FALSE(sealed->contains(QStringLiteral("p\u00E4ss")));
    EXPECT_NE(sealed.value(), box.seal(QStringLiteral("p\u00E4ss")).value()); // fresh nonce each time

    // Masks out reading and writing for the owner, under both names Qt has for it; a bit left over
    // would be a group, other or execute right.
    EXPECT_EQ(QFileInfo(keyPath).permissions() & ~(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser), 0);

    // A second box on the same key file opens it; a plain old value passes through.
    SecretBox again(keyPath);
    EXPECT_EQ(again.open(sealed.value()).value(), QStringLiteral("p\u00E4ss"));
    EXPECT_EQ(again.open(QStringLiteral("old plain")).value(), QStringLiteral("old plain"));
    EXPECT_EQ(again.open(QString()).value(), QString());
}

TEST(SecretBox, DamagedOrForeignSecretsFail)
{
    pntest::TempDir dir;
    SecretBox mine(dir.file(QStringLiteral("a.key")));
    SecretBox theirs(dir.file(QStringLiteral("b.key")));
    const QString sealed = mine.seal(QStringLiteral("x")).value();

    EXPECT_FALSE(theirs.open(sealed).ok());
    EXPECT_FALSE(mine.open(QStringLiteral("pnsec1:")).ok());
    EXPECT_FALSE(mine.open(QStringLiteral("pnsec1:!!!not base64")).ok());
    QString flipped = sealed;
    // Swapping A for B, and anything else for A, guarantees a changed character.
    flipped[flipped.size() - 3] = flipped[flipped.size() - 3] == u'A' ? u'B' : u'A';
    EXPECT_FALSE(mine.open(flipped).ok());

    dir.write(QStringLiteral("short.key"), "123");
    // A key file that is too short makes sealing fail.
    EXPECT_FALSE(SecretBox(dir.file(QStringLiteral("short.key"))).seal(QStringLiteral("x")).ok());
}
