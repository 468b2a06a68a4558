#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace varnesk {

// Per-user protection of small secrets (the identity's private key). Keys are fetched or made
// asynchronously up front, so protect() and unprotect() can answer synchronously afterwards.
// A sealed value names where its key lives; unprotect() of it needs that key to have been
// loaded by prepare(). Failures are thrown (keys and secrets never appear in the error text).
class DataProtection
{
public:
    virtual ~DataProtection();

    // Loads the key that sealed `sealed` (when given) and makes sure protect() has a key.
    // Never throws for an unavailable key: unprotect() and protect() report it instead.
    virtual QCoro::Task<void> prepare(std::optional<QByteArray> sealed) = 0;

    virtual QByteArray protect(QByteArrayView plain) const = 0;
    virtual QByteArray unprotect(QByteArrayView sealed) const = 0;
};

// The platform's own protection for this user.
std::unique_ptr<DataProtection> createDataProtection();

} // namespace varnesk
