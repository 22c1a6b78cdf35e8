#pragma once
// A value or the reason it could not be had. Fallible reads and writes
// return one of these instead of throwing.
#include <QString>
#include <optional>
#include <utility>

namespace pn {

template <class T>
class Result {
public:
    Result(T value) : m_value(std::move(value)) {}
    static Result failure(QString reason) { return Result(std::move(reason), 0); }

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }
    const T &value() const & { return *m_value; }
    T &value() & { return *m_value; }
    T &&value() && { return std::move(*m_value); }
    const T &operator*() const & { return *m_value; }
    const T *operator->() const { return &*m_value; }
    const QString &error() const { return m_error; }

private:
    Result(QString reason, int) : m_error(std::move(reason)) {}
    std::optional<T> m_value;
    QString m_error;
};

// Success or the reason of a failure, for operations without a value.
class Status {
public:
    Status() = default;
    static Status failure(QString reason) { Status s; s.m_ok = false; s.m_error = std::move(reason); return s; }
    bool ok() const { return m_ok; }
    explicit operator bool() const { return m_ok; }
    const QString &error() const { return m_error; }

private:
    bool m_ok = true;
    QString m_error;
};

} // namespace pn
