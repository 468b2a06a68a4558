#include "support/websocketframes.h"

namespace varnesk::test {

QByteArray maskedFrame(int opcode, bool final, const QByteArray &payload, quint64 announced)
{
    QByteArray frame;
    frame.reserve(14 + payload.size());
    frame.append(char((final ? 0x80 : 0) | opcode));
    if (announced < 126) {
        frame.append(char(0x80 | announced));
    } else if (announced <= 0xffff) {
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

} // namespace varnesk::test
