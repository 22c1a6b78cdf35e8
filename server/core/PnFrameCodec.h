#pragma once
// Frames of the panel protocol, the same in both directions:
//
//   int32 type, int32 length (both little-endian), then `length` bytes of a
//   complete zlib stream (RFC 1950) whose inflated bytes are UTF-8 text.
//   A length of 0 or less carries no payload: the next byte starts the next
//   header.
//
// Pure code: no sockets. The connection feeds received bytes to a
// TPnFrameReader and writes what TPnFrameWriter produces.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace pn {

inline constexpr int kFrameHeaderBytes = 8;
// Bounds for a logged-in device: a panel file with pictures fits easily.
inline constexpr qint32 kMaxFramePayloadBytes = 16 * 1024 * 1024;
inline constexpr qint64 kMaxFrameTextBytes = 16 * 1024 * 1024;
// Before login only a name or a key is expected.
inline constexpr qint32 kPreLoginMaxPayloadBytes = 8 * 1024;
inline constexpr qint64 kPreLoginMaxTextBytes = 8 * 1024;

struct TPnFrame {
    qint32 type = 0;
    qint32 length = 0;    // as sent; <= 0 means no payload
    QByteArray payload;   // inflated bytes (UTF-8 text)
    bool damaged = false; // the zlib stream was corrupt or cut short:
    QString damage;       // payload then holds what was inflated before it
};

struct TPnFrameLimits {
    qint32 maxPayloadBytes = kMaxFramePayloadBytes; // compressed, from the header
    qint64 maxTextBytes = kMaxFrameTextBytes;       // after inflating
};

// Reassembles frames from bytes that arrive in any split. Not thread-safe:
// one reader per connection.
class TPnFrameReader {
public:
    enum class Status { Frame, NeedMore, Bad };

    TPnFrameReader();
    ~TPnFrameReader();
    TPnFrameReader(const TPnFrameReader &) = delete;
    TPnFrameReader &operator=(const TPnFrameReader &) = delete;

    // Applies to the frames taken by the next calls of next().
    void setLimits(TPnFrameLimits limits) { m_limits = limits; }

    void append(const char *data, std::size_t size);
    void append(const QByteArray &bytes) { append(bytes.constData(), std::size_t(bytes.size())); }

    // Takes the next complete frame from the buffer. Bad means the stream
    // cannot be trusted any more (a length over the limit, or a payload
    // that inflates beyond it); error then says why and the reader stays
    // Bad. A corrupt zlib stream is not Bad: the frame's length kept the
    // stream in step, so the frame comes back marked damaged.
    Status next(TPnFrame &frame, QString *error = nullptr);

    // Some bytes of a frame not yet complete are buffered.
    bool hasPartialFrame() const { return bufferedBytes() > 0; }
    // The buffered part has a whole header and waits for its payload.
    bool waitingForPayload() const;
    std::size_t bufferedBytes() const { return std::size_t(m_buffer.size()) - m_offset; }

private:
    bool inflatePayload(const char *data, qint32 size, TPnFrame &frame, QString *error);

    QByteArray m_buffer;
    std::size_t m_offset = 0;
    TPnFrameLimits m_limits;
    bool m_bad = false;
    QString m_badReason;
    struct Inflater;
    std::unique_ptr<Inflater> m_inflater; // made at the first payload, then reset per frame
};

// Builds frames. Keeps one deflate state and resets it per frame: each
// payload is still a complete zlib stream (level 6, 15 window bits, memory
// level 8), but the state is not allocated and freed for every frame.
// Not thread-safe: use encodeFrame() from several threads.
class TPnFrameWriter {
public:
    TPnFrameWriter();
    ~TPnFrameWriter();
    TPnFrameWriter(const TPnFrameWriter &) = delete;
    TPnFrameWriter &operator=(const TPnFrameWriter &) = delete;

    // A zlib stream of the bytes; the empty input gives the 8-byte stream.
    QByteArray compress(const QByteArray &bytes);
    // Header and compressed payload; without a payload, length 0.
    QByteArray frame(qint32 type, const QByteArray *payload);

private:
    struct Deflater;
    std::unique_ptr<Deflater> m_deflater;
};

// Part of a payload compressed on its own: raw deflate blocks ending on a
// full flush (level 6), with the Adler-32 and the size of its bytes. Pieces
// made on any thread, at any time, join into one zlib stream without being
// compressed again, so a large part is compressed by whoever brings it and
// not by the thread that sends the frame.
struct TPnDeflatedPiece {
    QByteArray blocks;
    quint32 adler = 1;
    qint64 size = 0;
};
TPnDeflatedPiece deflatePiece(const QByteArray &bytes);
// The frame whose payload is the pieces' bytes, in order, as one zlib
// stream (header, the pieces' blocks, an empty final block, the checksum).
QByteArray frameOfPieces(qint32 type, const std::vector<const TPnDeflatedPiece *> &pieces);

// Thread-safe frame building over a small pool of writers.
QByteArray encodeFrame(qint32 type, const QByteArray *payload);
inline QByteArray encodeFrame(qint32 type, const QByteArray &payload) { return encodeFrame(type, &payload); }
inline QByteArray encodeEmptyFrame(qint32 type) { return encodeFrame(type, nullptr); }

// The 8 header bytes alone.
QByteArray frameHeader(qint32 type, qint32 length);

} // namespace pn
