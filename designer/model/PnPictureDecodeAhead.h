#pragma once
// Decoding of a project file's PNG pictures, started on worker threads while
// the file is still being parsed. The kinds' readers still decode every
// picture where they meet it (TPnCustomObject::DecodePicture) and show their
// messages there, in file order; a text a worker has decoded (or is
// decoding) is then taken from it instead of being decoded again, and one
// no worker has started is decoded on the spot.
//
// The workers see only their own copy of a text. Everything else is UI
// thread only.
#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace pn {

struct DecodedPicture {
    bool ok = false;  // the text decoded to a picture
    bool png = false; // and that picture was a PNG
    QImage image;
};

// Base64 text to a picture, the one way every reader decodes: any format
// Qt reads, base64 errors refused.
DecodedPicture decodePictureText(QByteArrayView base64);

class PictureDecodeAhead {
public:
    // Pixel bytes the workers of one load may decode; past it, pictures are
    // decoded by the readers as they come to them.
    static constexpr qint64 kMaxPixelBytes = qint64(256) * 1024 * 1024;

    // The new one is current() until it is freed.
    PictureDecodeAhead();
    // Pictures no reader took are dropped; a worker still decoding one is
    // waited for.
    ~PictureDecodeAhead();
    PictureDecodeAhead(const PictureDecodeAhead &) = delete;
    PictureDecodeAhead &operator=(const PictureDecodeAhead &) = delete;

    // A string value of the file as the parser meets it; a PNG text goes to
    // a worker.
    void offer(const std::string &text);
    // The picture of this text when it was offered; nothing otherwise. A
    // text offered twice is taken twice.
    std::optional<DecodedPicture> take(QByteArrayView base64);

    // The one alive, or null.
    static PictureDecodeAhead *current();

    // What the decoding has done since the program started, for tests:
    // texts handed to workers, pictures a worker decoded, and every
    // decoding of a picture text (workers' and readers' alike).
    struct Counts {
        std::atomic<int> offered{0};
        std::atomic<int> decodedAhead{0};
        std::atomic<int> decoded{0};
    };
    static Counts &counts();
    // For tests: runs each time a reader asks for a picture, before it is
    // taken (UI thread). An empty step removes it.
    static void setBeforeTake(std::function<void()> step);

private:
    struct Job;
    std::unordered_multimap<std::string_view, std::shared_ptr<Job>> m_jobs;
    std::shared_ptr<struct PixelBudget> m_budget;
    PictureDecodeAhead *m_previous;
};

} // namespace pn
