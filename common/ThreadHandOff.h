#pragma once
// Work handed to another thread through one of Qt's queues (a queued call,
// a thread pool), in a way ThreadSanitizer can follow. Qt's own locks are
// not built with it, so it can't see that what the sender wrote before the
// hand-off comes before what the receiver reads; these tell it, and leave
// out of its view only the queue's own copy of the work. Without
// ThreadSanitizer they are the plain calls.
#include <QMetaObject>
#include <QObject>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <utility>

#if defined(__SANITIZE_THREAD__)
extern "C" {
void __tsan_acquire(void *addr);
void __tsan_release(void *addr);
void __tsan_ignore_thread_begin();
void __tsan_ignore_thread_end();
}
#endif

namespace pn {

namespace handoff {

#if defined(__SANITIZE_THREAD__)
inline void released(void *work) { __tsan_release(work); }
inline void acquired(void *work) { __tsan_acquire(work); }
struct QueueCopyUnseen {
    QueueCopyUnseen() { __tsan_ignore_thread_begin(); }
    ~QueueCopyUnseen() { __tsan_ignore_thread_end(); }
};
#else
inline void released(void *) {}
inline void acquired(void *) {}
struct QueueCopyUnseen {};
#endif

// The work on the heap, written whole before it is released; whichever
// thread frees it (the receiver, or the one that drops the queue) has
// acquired it first.
template <typename F>
std::shared_ptr<F> box(F work)
{
    std::shared_ptr<F> boxed(new F(std::move(work)), [](F *w) {
        acquired(w);
        delete w;
    });
    released(boxed.get());
    return boxed;
}

} // namespace handoff

// QMetaObject::invokeMethod(context, work, Qt::QueuedConnection): work runs
// on context's thread, unless context goes first.
template <typename F>
bool queueCall(QObject *context, F work)
{
    auto boxed = handoff::box(std::move(work));
    [[maybe_unused]] handoff::QueueCopyUnseen unseen;
    return QMetaObject::invokeMethod(
        context,
        [boxed] {
            handoff::acquired(boxed.get());
            (*boxed)();
        },
        Qt::QueuedConnection);
}

// QThreadPool::start(work): work runs on one of the pool's threads.
template <typename F>
void startInPool(QThreadPool &pool, F work)
{
    auto boxed = handoff::box(std::move(work));
    [[maybe_unused]] handoff::QueueCopyUnseen unseen;
    pool.start(std::function<void()>([boxed] {
        handoff::acquired(boxed.get());
        (*boxed)();
    }));
}

} // namespace pn
