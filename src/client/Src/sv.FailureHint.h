// sv.FailureHint: the reason for a failed reading in plain Danish, for the status
// label's hint. The pipeline reports a failure by its error message (the HTTP client's
// texts); the hint names what went wrong for the user: no connection, an error answer
// from the service, or sound files that could not be fetched. Any thread.
#pragma once

#include <QString>

namespace FailureHint {

// The hint for an error report whose message is errorMessage.
[[nodiscard]] QString ForError(const QString &errorMessage);

// The hint for a reading that ended without one part played.
[[nodiscard]] QString NothingPlayed();

} // namespace FailureHint
