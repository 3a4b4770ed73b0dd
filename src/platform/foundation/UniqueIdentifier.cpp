#include "platform/foundation/UniqueIdentifier.h"

#include <QRandomGenerator>

#include <array>

namespace nvl::UniqueIdentifier {

QString create()
{
    // Drawn from the process's securely seeded generator rather than the system one behind
    // QUuid::createUuid, which asks the CPU's random instruction for every word; reading a large
    // feed makes one per object (feedxml_bench: ratio read).
    std::array<quint64, 2> words{};
    QRandomGenerator::global()->fillRange(words.data(), words.size());
    // Version 4 in the high nibble of the third group, the RFC 4122 variant in the fourth.
    words[0] = (words[0] & ~quint64(0xF000)) | quint64(0x4000);
    words[1] = (words[1] & ~(quint64(0xC) << 60)) | (quint64(0x8) << 60);

    static constexpr char Digits[] = "0123456789ABCDEF";
    std::array<char, 36> text{};
    qsizetype position = 0;
    int digit = 0;
    for (const quint64 word : words) {
        for (int shift = 60; shift >= 0; shift -= 4, ++digit) {
            if (digit == 8 || digit == 12 || digit == 16 || digit == 20) {
                text[position++] = '-';
            }
            text[position++] = Digits[(word >> shift) & 0xF];
        }
    }
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

QString createFromName(const QUuid& nameSpace, const QString& name)
{
    return QUuid::createUuidV5(nameSpace, name).toString(QUuid::WithoutBraces).toUpper();
}

} // namespace nvl::UniqueIdentifier
