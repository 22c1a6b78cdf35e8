/*
 * Checks the wire format: a header of two little-endian 32-bit numbers, type and payload length,
 * followed by a zlib stream of that length. The helpers make bodies with plain zlib and push bytes
 * through a reader in pieces, so the reader also meets input that the project's own writer did not
 * produce. Writer output is in turn inflated with plain zlib. A reader answers with a frame, a
 * wish for more bytes or a bad stream; contents that fail to inflate only mark their frame as
 * damaged, and reading goes on behind it.
 */
#include "server/core/PnFrameCodec.h"

#include <gtest/gtest.h>
#include <QList>
#include <zlib.h>

#include <random>

using pn::TPnFrame;
using pn::TPnFrameReader;

namespace {

// The size goes in as the room available, the upper bound for this input, and comes back as the
// length used, to which the buffer is then cut.
QByteArray zlibOf(const QByteArray &text, int level = 6)
{
    uLongf size = compressBound(uLong(text.size()));
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    compress2(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(text.constData()),
              uLong(text.size()), level);
    out.resize(qsizetype(size));
    return out;
}

// The header gives the body's true length whatever the body holds, so a test can break the
// contents without putting the stream out of step.
QByteArray rawFrame(qint32 type, const QByteArray &body)
{
    return pn::frameHeader(type, qint32(body.size())) + body;
}

// All frames a reader yields from the bytes, fed in pieces of `step`.
struct Outcome {
    std::vector<TPnFrame> frames;
    // What the reader said last; it stays NeedMore when there were no bytes to feed.
    TPnFrameReader::Status last = TPnFrameReader::Status::NeedMore;
    QString error;
};

Outcome feed(const QByteArray &bytes, int step, pn::TPnFrameLimits limits = {})
{
    Outcome out;
    TPnFrameReader reader;
    reader.setLimits(limits);
    for (qsizetype i = 0; i < bytes.size(); i += step) {
        reader.append(bytes.mid(i, step));
        // One piece can complete several frames, so the reader is emptied before the next piece
        // goes in.
        for (;;) {
            TPnFrame f;
            out.last = reader.next(f, &out.error);
            if (out.last != TPnFrameReader::Status::Frame)
                break;
            out.frames.push_back(f);
        }
        // A bad stream is final: the bytes left are not fed.
        if (out.last == TPnFrameReader::Status::Bad)
            break;
    }
    return out;
}

} // namespace

TEST(FrameCodec, EmptyTextIsTheEightByteZlibStream)
{
    const QByteArray frame = pn::encodeFrame(7, QByteArray());
    // Type 7 and length 8, then the zlib header 78 9C, an empty last block 03 00 and the checksum
    // 1 of no data. An empty frame, by contrast, is a bare header with length 0.
    EXPECT_EQ(frame.toHex(), QByteArray("07000000" "08000000" "789c030000000001"));
    EXPECT_EQ(pn::encodeEmptyFrame(50).toHex(), QByteArray("32000000" "00000000"));
}

TEST(FrameCodec, WriterOutputIsAStandardZlibStreamEachTime)
{
    // The reused deflate state must not leak anything from one frame into
    // the next: every payload inflates on its own with plain zlib.
    pn::TPnFrameWriter writer;
    // The empty text and the very long one sit between short ones, so state left over from either
    // would spoil the text that follows.
    const QList<QByteArray> texts = {"Connected to Panelon Server", "", "abc\r\ndef=1\r\n", QByteArray(100000, 'x'),
                                     "\xC3\xA4\xE2\x82\xAC"};
    for (const QByteArray &text : texts) {
        const QByteArray body = writer.compress(text);
        ASSERT_GE(body.size(), 2);
        EXPECT_EQ(quint8(body[0]), 0x78);
        EXPECT_EQ(quint8(body[1]), 0x9C); // default level
        // The spare 16 bytes give the empty text a buffer too, and would let output that is too
        // long show up in the comparison.
        QByteArray back(text.size() + 16, Qt::Uninitialized);
        uLongf size = uLongf(back.size());
        ASSERT_EQ(uncompress(reinterpret_cast<Bytef *>(back.data()), &size, reinterpret_cast<const Bytef *>(body.constData()),
                             uLong(body.size())),
                  Z_OK);
        back.resize(qsizetype(size));
        EXPECT_EQ(back, text);
    }
}

TEST(FrameCodec, ReadsFramesHoweverTheBytesAreSplit)
{
    QByteArray stream;
    stream += pn::encodeFrame(100, QByteArray(R"({"EVENT":"KEYPRESS"})"));
    stream += pn::frameHeader(205, 0);                 // no payload
    stream += pn::frameHeader(206, -5);                // negative: no payload either
    stream += pn::encodeFrame(3, QByteArray("a.pnu"));  // the next header follows at once
    // Level 9 gives a different second header byte than the writer's default level; the reader has
    // to take both.
    stream += rawFrame(4, zlibOf(QByteArray(5000, 'q'), 9));
    // Steps of 7, 8 and 9 end just before, at and just after the first 8-byte header, 1 splits
    // everywhere, and the last step hands over the whole stream at once.
    for (int step : {1, 2, 3, 7, 8, 9, 64, int(stream.size())}) {
        SCOPED_TRACE(step);
        const Outcome out = feed(stream, step);
        ASSERT_EQ(out.frames.size(), 5u);
        EXPECT_EQ(out.last, TPnFrameReader::Status::NeedMore);
        EXPECT_EQ(out.frames[0].type, 100);
        EXPECT_EQ(out.frames[0].payload, QByteArray(R"({"EVENT":"KEYPRESS"})"));
        EXPECT_EQ(out.frames[1].type, 205);
        EXPECT_TRUE(out.frames[1].payload.isEmpty());
        EXPECT_EQ(out.frames[2].type, 206);
        EXPECT_EQ(out.frames[2].length, -5);
        EXPECT_EQ(out.frames[3].type, 3);
        EXPECT_EQ(out.frames[3].payload, QByteArray("a.pnu"));
        EXPECT_EQ(out.frames[4].payload, QByteArray(5000, 'q'));
        for (const auto &f : out.frames)
            EXPECT_FALSE(f.damaged);
    }
}

TEST(FrameCodec, HostileAndDamagedFrames)
{
    QByteArray corrupt = zlibOf("hello world, hello world");
    // Flips bits in the middle and keeps the length, so only the contents are wrong.
    corrupt[corrupt.size() / 2] = char(corrupt[corrupt.size() / 2] ^ 0x55);
    // Eight bytes hold the start of the stream but not its end or checksum. The frame's length
    // matches the cut body, so the reader isn't left waiting for the rest.
    const QByteArray truncated = zlibOf("some text that is cut").left(8);
    QByteArray gzip = zlibOf("x");
    // Puts the two gzip marker bytes in place of the zlib header.
    gzip[0] = char(0x1F);
    gzip[1] = char(0x8B);
    // Zeros shrink to a small body that passes the cap on the payload; only the cap on the
    // inflated text can stop it.
    const QByteArray bomb = zlibOf(QByteArray(64 * 1024, '\0'));
    const pn::TPnFrameLimits small{pn::kPreLoginMaxPayloadBytes, pn::kPreLoginMaxTextBytes};

    struct Case {
        const char *what;
        QByteArray bytes;
        pn::TPnFrameLimits limits;
        // The status after all bytes are fed, and whether the first frame is marked damaged. With
        // Bad no frame comes out, so the flag isn't looked at.
        TPnFrameReader::Status last;
        bool damaged;
    };
    const Case cases[] = {
        // The length alone decides: no need to wait for 16 MiB to refuse it.
        {"length over the cap", pn::frameHeader(100, pn::kMaxFramePayloadBytes + 1), {}, TPnFrameReader::Status::Bad, false},
        {"largest int32 length", pn::frameHeader(100, 0x7FFFFFFF), {}, TPnFrameReader::Status::Bad, false},
        {"pre-login length over its cap", pn::frameHeader(205, 9000) + QByteArray(9000, 'a'), small, TPnFrameReader::Status::Bad, false},
        {"inflates beyond the cap", rawFrame(5, bomb), small, TPnFrameReader::Status::Bad, false},
        {"corrupt zlib", rawFrame(5, corrupt), {}, TPnFrameReader::Status::NeedMore, true},
        {"cut-short zlib", rawFrame(5, truncated), {}, TPnFrameReader::Status::NeedMore, true},
        {"gzip is not accepted", rawFrame(5, gzip), {}, TPnFrameReader::Status::NeedMore, true},
        {"raw text instead of zlib", rawFrame(5, "plain"), {}, TPnFrameReader::Status::NeedMore, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The damaged frame is followed by a good one: the stream stays in step.
        const QByteArray bytes = c.bytes + pn::encodeFrame(11, QByteArray("after"));
        // Everything goes in at once, so after Bad the good frame is already in the reader and
        // must still not come out.
        const Outcome out = feed(bytes, int(bytes.size()), c.limits);
        EXPECT_EQ(out.last, c.last);
        if (c.last == TPnFrameReader::Status::Bad) {
            EXPECT_TRUE(out.frames.empty());
            EXPECT_FALSE(out.error.isEmpty());
        } else {
            ASSERT_EQ(out.frames.size(), 2u);
            EXPECT_EQ(out.frames[0].damaged, c.damaged);
            EXPECT_EQ(out.frames[1].payload, QByteArray("after"));
        }
    }
}

TEST(FrameCodec, RandomRoundTrips)
{
    // A fixed seed, so that a failure can be repeated. One writer makes all 200 frames, with texts
    // of 0 to 2999 bytes.
    std::mt19937 rng(5577);
    pn::TPnFrameWriter writer;
    QByteArray stream;
    std::vector<std::pair<int, QByteArray>> sent;
    for (int i = 0; i < 200; ++i) {
        QByteArray text(qsizetype(rng() % 3000), Qt::Uninitialized);
        for (auto &c : text)
            c = char(rng() % (i % 2 ? 256 : 8)); // half of them compressible
        // Types run from -50 to 349, so negative ones have to survive the header as well.
        const int type = int(rng() % 400) - 50;
        stream += writer.frame(type, &text);
        sent.emplace_back(type, text);
    }
    // Between 1 and 5000 bytes a piece, so a piece may hold part of a frame or several.
    const Outcome out = feed(stream, 1 + int(rng() % 5000));
    ASSERT_EQ(out.frames.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(out.frames[i].type, sent[i].first);
        EXPECT_EQ(out.frames[i].payload, sent[i].second);
    }
}

// Pieces compressed apart, on any thread, join into one standard zlib
// stream of their bytes in order.
TEST(FrameCodec, PiecesJoinIntoOneStream)
{
    std::mt19937 random(11);
    // Random bytes hardly shrink, so this piece stays large, while the run of 'x' among the parts
    // shrinks to almost nothing. The empty part must add nothing to the stream.
    QByteArray noise(300 * 1024, Qt::Uninitialized);
    for (auto &c : noise)
        c = char(random());
    const QList<QByteArray> parts = {"a=1\r\n", noise, QByteArray(), QByteArray(200 * 1024, 'x'), "b=2\r\n"};
    std::vector<pn::TPnDeflatedPiece> made;
    for (const QByteArray &p : parts)
        made.push_back(pn::deflatePiece(p));
    // Taken only once all the pieces are made: a growing vector moves its elements, and earlier
    // pointers would dangle.
    std::vector<const pn::TPnDeflatedPiece *> pieces;
    for (const auto &p : made)
        pieces.push_back(&p);
    const QByteArray frame = pn::frameOfPieces(7, pieces);

    const Outcome out = feed(frame, 4096, {pn::kMaxFramePayloadBytes, 16 * 1024 * 1024});
    ASSERT_EQ(out.frames.size(), 1u) << out.error.toStdString();
    EXPECT_EQ(out.frames[0].type, 7);
    EXPECT_FALSE(out.frames[0].damaged) << out.frames[0].damage.toStdString();
    EXPECT_EQ(out.frames[0].payload, parts.join());
    // Any zlib reader takes it, checksum included.
    QByteArray plain(parts.join().size(), Qt::Uninitialized);
    uLongf size = uLongf(plain.size());
    // The 8 bytes skipped are the frame header; the rest has to be a complete zlib stream.
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef *>(plain.data()), &size,
                         reinterpret_cast<const Bytef *>(frame.constData() + 8), uLong(frame.size() - 8)),
              Z_OK);
    EXPECT_EQ(plain, parts.join());
    // No pieces: the stream of nothing.
    EXPECT_EQ(feed(pn::frameOfPieces(7, {}), 64).frames.at(0).payload, QByteArray());
}
