#include "designer/model/PnPictureDecodeAhead.h"
#include "common/ThreadHandOff.h"

#include <QThreadPool>
#include <atomic>
#include <latch>

namespace pn {

namespace {

PictureDecodeAhead *g_current = nullptr;
std::function<void()> g_beforeTake; // UI thread only

// The base64 text of every PNG begins so: its signature and the first bits of
// its header's length.
constexpr std::string_view kPngBase64Start = "iVBORw0KGg";
// Smaller texts decode faster than a worker starts.
constexpr size_t kMinOfferedSize = 1024;

} // namespace

PictureDecodeAhead::Counts &PictureDecodeAhead::counts()
{
    static Counts counts;
    return counts;
}

void PictureDecodeAhead::setBeforeTake(std::function<void()> step)
{
    g_beforeTake = std::move(step);
}

DecodedPicture decodePictureText(QByteArrayView base64)
{
    PictureDecodeAhead::counts().decoded.fetch_add(1, std::memory_order_relaxed);
    DecodedPicture out;
    auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromRawData(base64.data(), base64.size()),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return out;
    out.image = QImage::fromData(decoded.decoded);
    if (out.image.isNull())
        return out;
    static const QByteArray pngSignature("\x89PNG\r\n\x1a\n", 8);
    out.ok = true;
    out.png = decoded.decoded.startsWith(pngSignature);
    return out;
}

struct PixelBudget {
    std::atomic<qint64> left{PictureDecodeAhead::kMaxPixelBytes};
};

struct PictureDecodeAhead::Job {
    enum State { Queued, Running, Done, Dropped };

    explicit Job(const std::string &source) : text(source.data(), qsizetype(source.size())) {}

    // Runs the decoding unless someone else has started it or it was
    // dropped; true when this call ran it. A worker leaves a picture past
    // the budget to the reader, which decodes it when it comes to it; once
    // running, a job always ends done.
    bool run(PixelBudget *budget)
    {
        qint64 reserved = 0;
        if (budget && (state.load() != Queued || !reserve(*budget, &reserved)))
            return false;
        int expected = Queued;
        if (!state.compare_exchange_strong(expected, Running)) {
            // The reader took it meanwhile: the bytes are free for others.
            if (budget)
                budget->left.fetch_add(reserved);
            return false;
        }
        result = decodePictureText(QByteArrayView(text));
        if (budget)
            PictureDecodeAhead::counts().decodedAhead.fetch_add(1, std::memory_order_relaxed);
        state = Done;
        finished.count_down();
        return true;
    }

    // Takes the picture's pixel bytes from the budget, read from the size in
    // its PNG header (the first 24 bytes: 32 base64 characters).
    bool reserve(PixelBudget &budget, qint64 *reserved) const
    {
        const auto head = QByteArray::fromBase64Encoding(text.left(32), QByteArray::AbortOnBase64DecodingErrors);
        qint64 bytes = 0;
        if (head && head.decoded.size() >= 24 && head.decoded.mid(12, 4) == "IHDR") {
            const auto *p = reinterpret_cast<const uchar *>(head.decoded.constData());
            auto be32 = [p](int at) { return qint64(p[at]) << 24 | qint64(p[at + 1]) << 16 | p[at + 2] << 8 | p[at + 3]; };
            const qint64 width = be32(16), height = be32(20);
            // A header may claim up to 2^31 - 1 each way: anything past the
            // budget is refused without multiplying past 64 bits.
            bytes = (width != 0 && height > PictureDecodeAhead::kMaxPixelBytes / 4 / width)
                ? PictureDecodeAhead::kMaxPixelBytes + 1
                : width * height * 4;
        }
        if (budget.left.fetch_sub(bytes) >= bytes) {
            *reserved = bytes;
            return true;
        }
        budget.left.fetch_add(bytes);
        return false;
    }

    const QByteArray text;
    std::atomic<int> state{Queued};
    std::latch finished{1};
    DecodedPicture result;
};

PictureDecodeAhead::PictureDecodeAhead() : m_budget(std::make_shared<PixelBudget>()), m_previous(g_current)
{
    g_current = this;
}

PictureDecodeAhead::~PictureDecodeAhead()
{
    g_current = m_previous;
    for (auto &[text, job] : m_jobs) {
        int expected = Job::Queued;
        if (!job->state.compare_exchange_strong(expected, Job::Dropped) && expected == Job::Running)
            job->finished.wait();
    }
}

PictureDecodeAhead *PictureDecodeAhead::current()
{
    return g_current;
}

void PictureDecodeAhead::offer(const std::string &text)
{
    if (text.size() < kMinOfferedSize || std::string_view(text).substr(0, kPngBase64Start.size()) != kPngBase64Start)
        return;
    auto job = std::make_shared<Job>(text);
    m_jobs.emplace(std::string_view(job->text.constData(), size_t(job->text.size())), job);
    counts().offered.fetch_add(1, std::memory_order_relaxed);
    pn::startInPool(*QThreadPool::globalInstance(), [job, budget = m_budget] { job->run(budget.get()); });
}

std::optional<DecodedPicture> PictureDecodeAhead::take(QByteArrayView base64)
{
    if (g_beforeTake)
        g_beforeTake();
    const auto it = m_jobs.find(std::string_view(base64.data(), size_t(base64.size())));
    if (it == m_jobs.end())
        return std::nullopt;
    const std::shared_ptr<Job> job = it->second;
    m_jobs.erase(it);
    if (!job->run(nullptr))
        job->finished.wait();
    return std::move(job->result);
}

} // namespace pn
