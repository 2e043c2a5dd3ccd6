// sv.GlobalKeys: system-wide keys, active whatever program has the focus. One small
// interface with an implementation per platform: X11 (a grab on the root window that
// holds with Num Lock and Caps Lock on), Windows (RegisterHotKey), and none where the
// platform gives a program no such keys (Wayland, for now). CreateGlobalKeys picks
// the one of the running session. Main thread only: keys are taken there and the
// handler runs there, from the main thread's queue.
#pragma once

#include <QKeySequence>
#include <QList>

#include <functional>
#include <memory>

struct TGlobalKey {
    int Id = 0;
    QKeySequence Key; // its first combination counts; an empty sequence takes nothing
};

using TGlobalKeyHandler = std::function<void(int id)>;

class IGlobalKeys {
public:
    IGlobalKeys() = default;
    virtual ~IGlobalKeys() = default; // releases every key it holds
    IGlobalKeys(const IGlobalKeys &) = delete;
    IGlobalKeys &operator=(const IGlobalKeys &) = delete;

    // Releases the keys held so far and takes these. Returns the ids of the keys that
    // could not be taken: another program holds them, or the platform has no such key.
    virtual QList<int> SetKeys(const QList<TGlobalKey> &keys) = 0;
};

// How a platform's attempt to take one key ended.
enum class TKeyTaking { TAKEN, NO_SUCH_KEY, HELD_BY_ANOTHER };

// The part of SetKeys that every platform shares: take(key) is asked for each key that has a
// combination; the keys it could not take are logged (where: "display" or "keyboard") and
// their ids returned.
[[nodiscard]] QList<int> TakeEachKey(const QList<TGlobalKey> &keys, const QString &where,
                                     const std::function<TKeyTaking(const TGlobalKey &)> &take);

// handler: called with a key's id each time it is pressed (not for auto-repeat).
[[nodiscard]] std::unique_ptr<IGlobalKeys> CreateGlobalKeys(TGlobalKeyHandler handler);
// For platforms without system-wide keys: takes none and refuses none.
[[nodiscard]] std::unique_ptr<IGlobalKeys> CreateNoGlobalKeys();
