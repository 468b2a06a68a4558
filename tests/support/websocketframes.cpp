/*
 * Builds raw WebSocket frames byte by byte, so that tests can also send headers whose announced
 * length differs from the payload.
 */
#include "support/websocketframes.h"

namespace varnesk::test {

QByteArray maskedFrame(int opcode, bool final, const QByteArray &payload, quint64 announced)
{
    QByteArray frame;
    // 14 is the longest header: 2 bytes, 8 of extended length and 4 of key.
    frame.reserve(14 + payload.size());
    frame.append(char((final ? 0x80 : 0) | opcode));
    if (announced < 126) {
        frame.append(char(0x80 | announced));
    } else if (announced <= 0xffff) {
        // Big-endian: 300 is written as 126, 0x01, 0x2C.
        frame.append(char(0x80 | 126));
        frame.append(char(announced >> 8));
        frame.append(char(announced & 0xff));
    } else {
        frame.append(char(0x80 | 127));
        for (int shift = 56; shift >= 0; shift -= 8)
            frame.append(char((announced >> shift) & 0xff));
    }
    const char key[4] = {0x11, 0x22, 0x33, 0x44};
    frame.append(key, 4);
    for (qsizetype i = 0; i < payload.size(); ++i)
        frame.append(char(payload[i] ^ key[i % 4]));
    return frame;
}

QByteArray unmaskedFrame(int opcode, const QByteArray &payload)
{
    QByteArray frame = maskedFrame(opcode, true, payload, quint64(payload.size()));
    // Must follow the length thresholds of maskedFrame(), or the cut below lands wrongly: 300
    // bytes take 2, so 4 header bytes stay.
    const qsizetype lengthBytes = payload.size() < 126 ? 0 : payload.size() <= 0xffff ? 2 : 8;
    // The mask bit off and the key gone; the payload was masked with it, so it is written anew.
    frame[1] = char(frame[1] & 0x7f);
    frame.truncate(2 + lengthBytes);
    return frame + payload;
}

} // namespace varnesk::test
