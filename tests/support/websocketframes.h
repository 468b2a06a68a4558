#pragma once

#include <QByteArray>

namespace varnesk::test {

// A client-to-server WebSocket frame (masked) whose header announces `announced` payload bytes.
QByteArray maskedFrame(int opcode, bool final, const QByteArray &payload, quint64 announced);
// The same frame without a mask, as only a server may send it.
QByteArray unmaskedFrame(int opcode, const QByteArray &payload);

} // namespace varnesk::test
