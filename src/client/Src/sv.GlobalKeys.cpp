#include "sv.GlobalKeys.h"

namespace {

class TNoGlobalKeys final : public IGlobalKeys {
public:
    QList<int> SetKeys(const QList<TGlobalKey> & /*keys*/) override { return {}; }
};

} // namespace

std::unique_ptr<IGlobalKeys> CreateNoGlobalKeys() {
    return std::make_unique<TNoGlobalKeys>();
}
