#pragma once

#include <QByteArray>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace varnesk {

// A pulled byte stream: each call yields the next chunk, absent at the end; a failed read throws.
// Request bodies, response bodies and files are all read through it, so a consumer never sees
// the transport and never holds more than one chunk.
using ChunkSource = std::function<QCoro::Task<std::optional<QByteArray>>()>;

} // namespace varnesk
