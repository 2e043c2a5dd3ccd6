/*
 * Supplies the do-nothing key set for platforms without system-wide keys, and the loop that every
 * platform's SetKeys shares: each key with a combination goes to a platform's take function, and
 * refusals are logged and their ids collected.
 */
#include "sv.GlobalKeys.h"

#include "logfile.h"

namespace {

class TNoGlobalKeys final : public IGlobalKeys {
public:
    QList<int> SetKeys(const QList<TGlobalKey> & /*keys*/) override { return {}; }
};

} // namespace

std::unique_ptr<IGlobalKeys> CreateNoGlobalKeys() {
    return std::make_unique<TNoGlobalKeys>();
}

QList<int> TakeEachKey(const QList<TGlobalKey> &keys, const QString &where,
                       const std::function<TKeyTaking(const TGlobalKey &)> &take) {
    QList<int> refused;
    for (const TGlobalKey &key : keys) {
        // An empty sequence is skipped without being offered or reported, so its id never appears
        // among the refused ones.
        if (key.Key.isEmpty()) {
            continue;
        }
        const QString text = key.Key.toString(QKeySequence::PortableText);
        switch (take(key)) {
        case TKeyTaking::TAKEN:
            break;
        case TKeyTaking::NO_SUCH_KEY:
            LogLine(
                QStringLiteral("TGlobalKeys.SetKeys: no such key on this %1: %2").arg(where, text));
            refused.append(key.Id);
            break;
        case TKeyTaking::HELD_BY_ANOTHER:
            LogLine(QStringLiteral("TGlobalKeys.SetKeys: taken by another program: ") + text);
            refused.append(key.Id);
            break;
        }
    }
    return refused;
}
