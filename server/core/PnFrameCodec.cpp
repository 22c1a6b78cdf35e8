/*
 * Turns messages into frames and a byte stream back into frames. A frame is a header of two
 * little-endian 32-bit numbers, type and payload length, followed by a zlib stream when there is a
 * payload. The reader collects bytes through append and gives them out through repeated calls of
 * next. Frames are written either by encodeFrame, which borrows a writer from a shared pool, or by
 * frameOfPieces, which joins texts that deflatePiece compressed beforehand.
 */
#include "server/core/PnFrameCodec.h"

#include <zlib.h>

#include <cstring>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace pn {

namespace {

qint32 readLe32(const char *p)
{
    // Read as unsigned, since a char of 0x80 or more could be negative and spread its sign over
    // the upper bytes. The bytes 2C 01 00 00 give 0x012C, or 300.
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return qint32(quint32(u[0]) | quint32(u[1]) << 8 | quint32(u[2]) << 16 | quint32(u[3]) << 24);
}

void writeLe32(char *p, qint32 v)
{
    // Shifting the unsigned value keeps the bit pattern of negative numbers: -1 is written as FF
    // FF FF FF.
    const auto u = quint32(v);
    p[0] = char(u & 0xFF);
    p[1] = char((u >> 8) & 0xFF);
    p[2] = char((u >> 16) & 0xFF);
    p[3] = char((u >> 24) & 0xFF);
}

QString zlibMessage(const z_stream &z, int rc)
{
    // zlib sets a text only for some errors, so the code is the fallback.
    if (z.msg)
        return QString::fromLatin1(z.msg);
    return QStringLiteral("zlib error %1").arg(rc);
}

} // namespace

// length counts the payload as sent, that is compressed, without the header's own bytes.
QByteArray frameHeader(qint32 type, qint32 length)
{
    QByteArray h(kFrameHeaderBytes, Qt::Uninitialized);
    writeLe32(h.data(), type);
    writeLe32(h.data() + 4, length);
    return h;
}

// ---- reader ----

struct TPnFrameReader::Inflater {
    // Zeroed, so zlib finds null allocator pointers and uses its default ones.
    z_stream z{};
    Inflater()
    {
        if (inflateInit2(&z, 15) != Z_OK) // zlib format only: no gzip, no raw deflate
            throw std::runtime_error("inflateInit2 failed");
    }
    ~Inflater() { inflateEnd(&z); }
};

TPnFrameReader::TPnFrameReader() = default;
// Defined here, not in the class, because destroying the inflater needs its complete type.
TPnFrameReader::~TPnFrameReader() = default;

// Takes chunks cut at any point, even inside a header. Consumed bytes stay in front until all are
// used or they pass 64 KiB, so a run of small frames does not move the rest of the buffer each
// time. After a Bad result further data is dropped.
void TPnFrameReader::append(const char *data, std::size_t size)
{
    if (m_bad || size == 0)
        return;
    // Drop what was consumed before growing, so a long-lived connection
    // keeps a buffer about the size of one frame.
    if (m_offset > 0 && (m_offset == std::size_t(m_buffer.size()) || m_offset > 64 * 1024)) {
        m_buffer.remove(0, qsizetype(m_offset));
        m_offset = 0;
    }
    m_buffer.append(data, qsizetype(size));
}

// Means something only after next returned NeedMore: the header is there, its payload is not.
// Before that a whole frame may be waiting.
bool TPnFrameReader::waitingForPayload() const
{
    return bufferedBytes() >= std::size_t(kFrameHeaderBytes);
}

// Gives one frame per call, so call it until it returns something other than Frame. NeedMore
// consumes nothing, and the header is read again next time. Bad is final: where the next frame
// starts is no longer known, and later calls repeat the same reason.
TPnFrameReader::Status TPnFrameReader::next(TPnFrame &frame, QString *error)
{
    if (m_bad) {
        if (error)
            *error = m_badReason;
        return Status::Bad;
    }
    const std::size_t avail = bufferedBytes();
    if (avail < std::size_t(kFrameHeaderBytes))
        return Status::NeedMore;
    const char *p = m_buffer.constData() + m_offset;
    const qint32 type = readLe32(p);
    const qint32 length = readLe32(p + 4);
    // Checked before waiting for the payload: a hostile length must not
    // make us buffer gigabytes first.
    if (length > m_limits.maxPayloadBytes) {
        m_bad = true;
        m_badReason = QStringLiteral("frame length %1 over the limit of %2 bytes").arg(length).arg(m_limits.maxPayloadBytes);
        if (error)
            *error = m_badReason;
        return Status::Bad;
    }
    // A zero or negative length means no payload; frame.length still keeps the number as received.
    const std::size_t payloadBytes = length > 0 ? std::size_t(length) : 0;
    if (avail < std::size_t(kFrameHeaderBytes) + payloadBytes)
        return Status::NeedMore;

    frame = TPnFrame{};
    frame.type = type;
    frame.length = length;
    // False means a limit was broken and the reader is now bad. Damaged data returns true: the
    // frame is delivered with its damaged mark, and the offset moves on by the declared length, so
    // the following frames stay in step.
    if (payloadBytes > 0 && !inflatePayload(p + kFrameHeaderBytes, length, frame, error))
        return Status::Bad;
    m_offset += std::size_t(kFrameHeaderBytes) + payloadBytes;
    if (m_offset == std::size_t(m_buffer.size())) {
        m_buffer.clear();
        m_offset = 0;
    }
    return Status::Frame;
}

bool TPnFrameReader::inflatePayload(const char *data, qint32 size, TPnFrame &frame, QString *error)
{
    // Made at the first payload and then reset for each frame, so every payload must be a complete
    // zlib stream of its own.
    if (!m_inflater)
        m_inflater = std::make_unique<Inflater>();
    else
        inflateReset(&m_inflater->z);
    z_stream &z = m_inflater->z;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
    z.avail_in = uInt(size);

    QByteArray out;
    // Small frames are the rule; grow only as the text needs.
    qint64 capacity = qMin<qint64>(qMax<qint64>(qint64(size) * 4, 256), m_limits.maxTextBytes + 1);
    // Starts at four times the compressed size but at least 256 bytes, and never above the limit
    // plus one. That extra byte tells a text exactly at the limit from a longer one: with a limit
    // of 1000, a 300-byte payload gets 1001 bytes, and filling all of them proves the text too
    // long.
    out.resize(qsizetype(capacity));
    qint64 produced = 0;
    int rc = Z_OK;
    for (;;) {
        if (produced == capacity) {
            if (capacity > m_limits.maxTextBytes) {
                m_bad = true;
                m_badReason = QStringLiteral("frame text over the limit of %1 bytes").arg(m_limits.maxTextBytes);
                if (error)
                    *error = m_badReason;
                return false;
            }
            capacity = qMin<qint64>(capacity * 2, m_limits.maxTextBytes + 1);
            out.resize(qsizetype(capacity));
        }
        z.next_out = reinterpret_cast<Bytef *>(out.data() + produced);
        z.avail_out = uInt(capacity - produced);
        rc = inflate(&z, Z_NO_FLUSH);
        produced = capacity - qint64(z.avail_out);
        if (rc == Z_STREAM_END)
            break;
        if (rc == Z_BUF_ERROR && z.avail_in == 0)
            break; // input used up before the stream's end
        // Also catches a stream that asks for a preset dictionary, which zlib reports with a
        // positive code.
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            frame.damaged = true;
            frame.damage = zlibMessage(z, rc);
            break;
        }
        // Input gone and room left means no output is held back. With no room left the loop goes
        // round again, as more text may be pending.
        if (z.avail_in == 0 && z.avail_out > 0)
            break;
    }
    // Needed besides the check in the loop: a stream that ends on exactly the extra byte leaves
    // the loop before reaching that one.
    if (produced > m_limits.maxTextBytes) {
        m_bad = true;
        m_badReason = QStringLiteral("frame text over the limit of %1 bytes").arg(m_limits.maxTextBytes);
        if (error)
            *error = m_badReason;
        return false;
    }
    if (rc != Z_STREAM_END && !frame.damaged) {
        frame.damaged = true;
        frame.damage = QStringLiteral("incomplete zlib stream");
    }
    // The text decoded before any damage is kept and passed on.
    out.resize(qsizetype(produced));
    frame.payload = std::move(out);
    return true;
}

// ---- writer ----

struct TPnFrameWriter::Deflater {
    z_stream z{};
    // False only for a fresh state, which needs no reset.
    bool used = false;
    Deflater()
    {
        if (deflateInit2(&z, 6, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::runtime_error("deflateInit2 failed");
    }
    ~Deflater() { deflateEnd(&z); }
};

TPnFrameWriter::TPnFrameWriter() : m_deflater(std::make_unique<Deflater>()) {}
TPnFrameWriter::~TPnFrameWriter() = default;

// Compresses bytes into one complete zlib stream. The state is shared between calls, so a writer
// serves one thread at a time. used is set before deflate runs, so a call after a failed one
// starts from a reset.
QByteArray TPnFrameWriter::compress(const QByteArray &bytes)
{
    z_stream &z = m_deflater->z;
    if (m_deflater->used)
        deflateReset(&z);
    m_deflater->used = true;
    const uLong bound = deflateBound(&z, uLong(bytes.size()));
    QByteArray out(qsizetype(bound), Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.constData()));
    z.avail_in = uInt(bytes.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(bound);
    // The output has room for the worst case, so one call must finish the stream; any other result
    // is an error, not a request to continue.
    const int rc = deflate(&z, Z_FINISH);
    if (rc != Z_STREAM_END)
        throw std::runtime_error("deflate failed: " + std::string(z.msg ? z.msg : "no room"));
    out.resize(qsizetype(bound - z.avail_out));
    return out;
}

QByteArray TPnFrameWriter::frame(qint32 type, const QByteArray *payload)
{
    // A null payload gives a bare header with length 0. An empty one is still compressed and gives
    // an 8-byte body, so the receiver can tell the two apart.
    if (!payload)
        return frameHeader(type, 0);
    const QByteArray body = compress(*payload);
    // Leaves room for the header, so the whole frame's size fits in 32 bits as well.
    if (body.size() > std::numeric_limits<qint32>::max() - kFrameHeaderBytes)
        throw std::runtime_error("frame too large");
    QByteArray out = frameHeader(type, qint32(body.size()));
    out.append(body);
    return out;
}

// ---- pieces ----

TPnDeflatedPiece deflatePiece(const QByteArray &bytes)
{
    // The piece is raw deflate data without zlib header, checksum or final block. The full flush
    // ends it on a byte boundary and lets nothing after it refer back into it, so pieces can be
    // joined in any order and used in many frames.
    TPnDeflatedPiece piece;
    piece.size = bytes.size();
    // Taken over the plain text, with its size, as frameOfPieces needs both to work out the
    // checksum of the joined text.
    piece.adler = quint32(adler32(1, reinterpret_cast<const Bytef *>(bytes.constData()), uInt(bytes.size())));
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    // The bound, plus the empty stored block the full flush ends with.
    QByteArray out(qsizetype(deflateBound(&z, uLong(bytes.size())) + 16), Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.constData()));
    z.avail_in = uInt(bytes.size());
    qsizetype done = 0;
    int rc = Z_OK;
    do {
        // Doubling keeps what was written; next_out is set anew below because the data may have
        // moved.
        if (done == out.size())
            out.resize(out.size() * 2);
        z.next_out = reinterpret_cast<Bytef *>(out.data() + done);
        z.avail_out = uInt(out.size() - done);
        rc = deflate(&z, Z_FULL_FLUSH);
        done = out.size() - qsizetype(z.avail_out);
    } while (rc == Z_OK && (z.avail_in > 0 || z.avail_out == 0));
    // Comes before the result is checked, so the state is freed on the throwing path too.
    // Z_BUF_ERROR is no failure here: it says a further round had nothing left to do.
    deflateEnd(&z);
    if (rc != Z_OK && rc != Z_BUF_ERROR)
        throw std::runtime_error("deflate failed");
    out.resize(done);
    piece.blocks = std::move(out);
    return piece;
}

QByteArray frameOfPieces(qint32 type, const std::vector<const TPnDeflatedPiece *> &pieces)
{
    // Zlib header, final block and checksum: 8 bytes around the pieces. Blocks of 100 and 50 bytes
    // make a length of 158.
    qsizetype length = 2 + 2 + 4;
    for (const TPnDeflatedPiece *p : pieces)
        length += p->blocks.size();
    if (length > std::numeric_limits<qint32>::max() - kFrameHeaderBytes)
        throw std::runtime_error("frame too large");
    QByteArray out = frameHeader(type, qint32(length));
    out.reserve(kFrameHeaderBytes + length);
    out.append("\x78\x9C", 2); // deflate, 32 KiB window, default level
    uLong adler = 1;
    for (const TPnDeflatedPiece *p : pieces) {
        out.append(p->blocks);
        // Combines the checksums without the plain text. Order counts, so this must follow the
        // order in which the blocks are appended.
        adler = adler32_combine(adler, p->adler, z_off_t(p->size));
    }
    out.append("\x03\x00", 2); // an empty final block of fixed codes
    // The zlib checksum is big-endian, unlike the frame header: with no pieces it is 1, sent as 00
    // 00 00 01.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char((adler >> shift) & 0xFF));
    return out;
}

// ---- pool ----

namespace {

// Writers are kept for reuse: a deflate state is about 270 KiB, and making
// one per frame costs far more than the compression of a small text.
class WriterPool {
public:
    // Hands over ownership, so no two threads share a writer. A new one is made after the lock is
    // released, so others need not wait for it.
    std::unique_ptr<TPnFrameWriter> take()
    {
        {
            std::lock_guard lock(m_mutex);
            if (!m_idle.empty()) {
                auto w = std::move(m_idle.back());
                m_idle.pop_back();
                return w;
            }
        }
        return std::make_unique<TPnFrameWriter>();
    }
    void give(std::unique_ptr<TPnFrameWriter> w)
    {
        std::lock_guard lock(m_mutex);
        // With the pool full, w is not moved and the writer is freed when the call ends.
        if (m_idle.size() < kMaxIdle)
            m_idle.push_back(std::move(w));
    }

private:
    // Limits only idle writers, about 2 MiB in all; any number may be in use at once.
    static constexpr std::size_t kMaxIdle = 8;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<TPnFrameWriter>> m_idle;
};

WriterPool &writerPool()
{
    static WriterPool pool;
    return pool;
}

} // namespace

// May be called from several threads, as each call has a writer to itself. If frame throws, the
// writer is destroyed and does not return to the pool.
QByteArray encodeFrame(qint32 type, const QByteArray *payload)
{
    if (!payload)
        return frameHeader(type, 0);
    auto writer = writerPool().take();
    QByteArray out = writer->frame(type, payload);
    writerPool().give(std::move(writer));
    return out;
}

} // namespace pn
