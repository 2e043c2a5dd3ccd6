#include "sv.FailureHint.h"

#include <array>

namespace {

const QString kNoConnection = QStringLiteral("Ingen forbindelse til taletjenesten");
const QString kServiceError = QStringLiteral("Taletjenesten svarede med en fejl");
const QString kNoSoundFiles = QStringLiteral("Lydfilerne kunne ikke hentes");
const QString kFailed = QStringLiteral("Oplæsningen mislykkedes");

struct TMessageKind {
    const char16_t *Start; // how the HTTP client's message begins
    const QString *Hint;
};

// Connect failures and time-outs, then answers that are not 2xx or not HTTP at all.
const std::array<TMessageKind, 13> kKinds{{
    {u"Socket Error # ", &kNoConnection},
    {u"Read timed out", &kNoConnection},
    {u"Error connecting with SSL", &kNoConnection},
    {u"Connection Closed Gracefully", &kNoConnection},
    {u"HTTP/", &kServiceError}, // the status line of an answer that is not 2xx
    {u"Invalid Content-Length", &kServiceError},
    {u"Invalid chunk size", &kServiceError},
    {u"Max line length exceeded", &kServiceError},
    {u"Too many header lines", &kServiceError},
    {u"Too many interim answers", &kServiceError},
    {u"EOF was observed", &kServiceError},
    {u"The answer is larger than", &kServiceError},
    {u"The sound file URL does not use", &kNoSoundFiles},
}};

} // namespace

QString FailureHint::ForError(const QString &errorMessage) {
    for (const TMessageKind &kind : kKinds) {
        if (errorMessage.startsWith(QString::fromUtf16(kind.Start))) {
            return *kind.Hint;
        }
    }
    if (errorMessage.contains(QStringLiteral("timed out"), Qt::CaseInsensitive)) {
        return kNoConnection;
    }
    return kFailed;
}

QString FailureHint::NothingPlayed() {
    return kNoSoundFiles;
}
