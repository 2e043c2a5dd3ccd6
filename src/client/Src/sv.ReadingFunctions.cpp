/*
 * Builds a reading's network functions around one shared block that holds the HTTP client factory,
 * the server name, the request values and the client-id fetch. Each returned lambda copies the
 * shared pointer, so it stays usable on a pool thread after this object is gone. FetchClientId
 * stores its task handle under the lock. The send-text function first waits for that task, then
 * reads the values whole under the lock and sends the text.
 */
#include "sv.ReadingFunctions.h"

#include "http/HttpClient.h"
#include "sv.BuildConfig.h"
#include "sv.RequestsToServer.h"

#include <utility>

TReadingFunctions::TReadingFunctions(std::shared_ptr<THttpCreator> httpCreator, QString serverName)
    : FShared(std::make_shared<TShared>()) {
    FShared->HttpCreator = std::move(httpCreator);
    FShared->ServerName = std::move(serverName);
}

void TReadingFunctions::SetRequestValues(const TRequestValues &values) {
    const std::lock_guard lock(FShared->Lock);
    FShared->Values = values;
}

THttpCreatorFunction TReadingFunctions::HttpCreatorFunction() const {
    // Captures the factory pointer itself, so later calls do not touch FShared.
    return [creator = FShared->HttpCreator] { return creator->CreateIdHttp(); };
}

namespace {

// Longer than the client-id request's own bound, which ends it first.
constexpr int kClientIdWaitMs = 130000;

} // namespace

void TReadingFunctions::FetchClientId(std::function<void(const QString &id)> onFetched) {
    const std::lock_guard lock(FShared->Lock);
    // A second call replaces the stored handle, so send-text waits only for the newest fetch. The
    // id is stored under the lock before onFetched runs.
    FShared->ClientIdTask =
        TTaskPool::Shared().Run([shared = FShared, onFetched = std::move(onFetched)] {
            const std::shared_ptr<THttpCreator> &creator = shared->HttpCreator;
            const QString id = TRequestsToServer::GetUniqueID(
                [creator] { return creator->CreateIdHttp(); }, shared->ServerName);
            {
                const std::lock_guard lock(shared->Lock);
                shared->FetchedAppUid = id;
            }
            onFetched(id);
        });
}

void TReadingFunctions::wait_for_client_id(const TShared &shared) {
    TTaskHandle task;
    {
        const std::lock_guard lock(shared.Lock);
        task = shared.ClientIdTask;
    }
    if (!task) {
        return;
    }
    // The wait's outcome is ignored: after the bound or a failure, the text goes out with whatever
    // id is at hand.
    try {
        (void)task.Wait(kClientIdWaitMs);
    } catch (const std::exception &) {
        // The request failed or was dropped: the playlist goes without an id, as
        // after a failed request.
    }
}

TSendTextFunction TReadingFunctions::SendTextFunction() const {
    return [shared = FShared](const TSendTextInfo &info) {
        wait_for_client_id(*shared);
        TRequestValues values;
        {
            const std::lock_guard lock(shared->Lock);
            values = shared->Values;
            // An id set through SetRequestValues wins; the fetched one fills in only while that id
            // is empty.
            if (values.AppUid.isEmpty()) {
                values.AppUid = shared->FetchedAppUid; // before the window has stored it
            }
        }
        const std::shared_ptr<THttpCreator> &creator = shared->HttpCreator;
        return TRequestsToServer::SendText([creator] { return creator->CreateIdHttp(); },
                                           shared->ServerName, info.Text, values.AppUid, info.Speed,
                                           QString::number(values.SoundPitch), values.OSVersion);
    };
}

TDownloadProcedure TReadingFunctions::GetSoundFileFunction() const {
    return [shared = FShared](const QString &url, const QString &localPath) {
        TRequestsToServer::CheckSoundFileScheme(url, shared->ServerName);
        const std::shared_ptr<THttpCreator> &creator = shared->HttpCreator;
        TRequestsToServer::GetSoundFile([creator] { return creator->CreateIdHttp(); }, url,
                                        localPath);
    };
}

QString ServiceBaseUrl() {
    // An empty variable counts as unset.
    const QString fromEnvironment = qEnvironmentVariable("SONAVIK_SERVICE_URL");
    return fromEnvironment.isEmpty() ? QString::fromUtf8(sv::build::kServiceUrl) : fromEnvironment;
}
