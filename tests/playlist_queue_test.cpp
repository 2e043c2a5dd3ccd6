// The playlist queue: the prefetch schedule, time-outs, failures, local file
// names, cancellation and destruction while downloads still run; with real
// downloads, a cancel that ends reads the server keeps dribbling, and parts on a
// weaker scheme than the service's that are never fetched.
#include "sv.Exceptions.h"
#include "sv.PlaylistQueue.h"

#include "sv.AppConfig.h"
#include "sv.HttpCreator.h"
#include "sv.ReadingFunctions.h"
#include "sv.TaskPool.h"

#include "support/PipelineFakes.h"
#include "support/ScriptedServer.h"
#include "support/TestCertificates.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <vector>

namespace {

// Exercises TPlaylistQueue by handing out parts with GetNextFileToPlay, stepping back with
// StepBack, cancelling, and reading stored outcomes with ResultOf. The first suite uses
// TFakeDownloads, where per-URL scripts of delay, failure message and gate decide how each
// download ends. The second suite uses scripted local servers reached through the program's own
// get-sound-file function. The PlaylistQueueTest fixture builds every queue with its temporary
// folder and a start observer, so TStartLog gathers the order in which part indices begin
// downloading. PlaylistLocalPath is checked on its own against a table of URLs. The network suite
// installs the test CA once, before any of its queues exist.
QStringList Urls(int n, const QString &host = QStringLiteral("h")) {
    QStringList urls;
    for (int i = 0; i < n; ++i) {
        urls << QStringLiteral("https://%1/snd/part%2.mp3").arg(host).arg(i);
    }
    return urls;
}

// Records the order in which parts are started.
struct TStartLog {
    // Both the observer and Get take this lock, so a start recorded while the test reads Started
    // cannot tear the vector.
    std::mutex Mutex;
    std::vector<int> Started;

    // The returned function captures this, so the log must outlive every queue that calls it. In
    // the fixture, queues are locals of the test body and are destroyed before FStarts.
    std::function<void(std::int32_t)> Observer() {
        return [this](std::int32_t k) {
            const std::lock_guard lock(Mutex);
            Started.push_back(k);
        };
    }
    // Returns a copy made under the lock, so the caller can compare it while further starts go on.
    std::vector<int> Get() {
        const std::lock_guard lock(Mutex);
        return Started;
    }
};

class PlaylistQueueTest : public ::testing::Test {
protected:
    // The trailing slash matters: expected local paths are built as Folder() plus the file name
    // with no separator in between.
    QString Folder() const { return FDir.path() + QStringLiteral("/svk/"); }

    // Default waits of a minute keep time-outs out of tests that pass no waits of their own.
    // PartWaitMs bounds each GetNextFileToPlay wait. CancelWaitMs bounds how long Cancel and
    // destruction wait for running downloads.
    std::unique_ptr<TPlaylistQueue> Make(const QStringList &urls, int partWaitMs = 60000,
                                         int cancelWaitMs = 60000) {
        TPlaylistQueueOptions options;
        options.PartWaitMs = partWaitMs;
        options.CancelWaitMs = cancelWaitMs;
        options.OnTaskStarted = FStarts.Observer();
        return std::make_unique<TPlaylistQueue>(urls, Folder(), FFake->Procedure(), options);
    }

    QTemporaryDir FDir;
    // SlowPartTimesOutAndItsLateOutcome replaces this per case, and Make reads FFake anew each
    // time, so one case's scripts and counts never reach the next.
    std::shared_ptr<TFakeDownloads> FFake = TFakeDownloads::Create();
    TStartLog FStarts;
};

TEST_F(PlaylistQueueTest, ScheduleForSixInstantParts) {
    const QStringList urls = Urls(6);
    auto queue = Make(urls);
    for (int k = 0; k < 6; ++k) {
        const TPlaylistLocalFile file = queue->GetNextFileToPlay();
        EXPECT_EQ(file.Status, TPlaylistQueueStatus::SUCCESS) << k;
        EXPECT_EQ(file.PartIndex0, k);
        EXPECT_EQ(file.URL, urls[k]);
        EXPECT_EQ(file.LocalPath, Folder() + QStringLiteral("part%1.mp3").arg(k));
        EXPECT_TRUE(QFile::exists(file.LocalPath));
        EXPECT_TRUE(file.ErrorMessage.isEmpty());
    }
    // Parts 0 and 2 start before part 1, then 3, 4 and 5 follow in order; any change to the
    // prefetch schedule shows up here.
    EXPECT_EQ(FStarts.Get(), (std::vector<int>{0, 2, 1, 3, 4, 5}));
    for (int i = 0; i < 2; ++i) { // the same answer on every later call
        const TPlaylistLocalFile end = queue->GetNextFileToPlay();
        EXPECT_EQ(end.Status, TPlaylistQueueStatus::NO_MORE_FILES);
        // After the end, PartIndex0 equals the part count, 6 here, not the last index.
        EXPECT_EQ(end.PartIndex0, 6);
        EXPECT_TRUE(end.URL.isEmpty() && end.LocalPath.isEmpty());
    }
}

TEST_F(PlaylistQueueTest, NeverStartsMoreThanThreeAheadOfThePartHandedOut) {
    // Random delays let downloads finish out of order, so the look-ahead limit is checked under
    // varied timing.
    FFake->SetRandomDelay(8);
    // Incremented before each call, so whenever the observer runs, the part handed out last is at
    // most begun - 1.
    std::atomic<int> begun = 0; // calls of GetNextFileToPlay begun
    std::atomic<int> worst = -100;
    TPlaylistQueueOptions options;
    options.OnTaskStarted = [&](std::int32_t k) {
        // FLastRetrievedFile <= begun - 1, so k may be at most begun + 2.
        const int margin = k - (begun + 2);
        // A lock-free maximum: compare_exchange_weak reloads old on failure, and the loop retries
        // only while margin still exceeds it. Example: during the first call begun is 1, so
        // starting part 3 gives margin 0, while starting part 4 would give 1.
        int old = worst;
        while (margin > old && !worst.compare_exchange_weak(old, margin)) {
        }
    };
    TPlaylistQueue queue(Urls(40), Folder(), FFake->Procedure(), options);
    for (int k = 0; k < 40; ++k) {
        ++begun;
        EXPECT_EQ(queue.GetNextFileToPlay().Status, TPlaylistQueueStatus::SUCCESS);
    }
    // A positive worst would mean some part more than three ahead of the last hand-out was
    // started.
    EXPECT_LE(worst, 0);
    EXPECT_LE(FFake->Peak(), 3);
}

TEST_F(PlaylistQueueTest, SlowPartTimesOutAndItsLateOutcome) {
    const struct {
        const char *Name;
        QString LateFailure;
        QString Stored; // what the part's record says after the late end
    } cases[] = {
        {"late success is not stored", QString(), QStringLiteral("Timeout")},
        {"late failure replaces the message", QStringLiteral("late"),
         QStringLiteral("create_and_run_task: late")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh fake per case, so the previous case's gate and scripts are gone before Make
        // takes FFake->Procedure().
        FFake = TFakeDownloads::Create();
        const QStringList urls = Urls(3, QString::fromUtf8(c.Name).left(4));
        auto gate = std::make_shared<TGate>();
        // Part 1's download holds at the gate, then ends with LateFailure; an empty message ends
        // it successfully.
        FFake->Script(urls[1], {0, c.LateFailure, gate});
        // A 1000 ms part wait, so the call for part 1 gives up while the gate is still shut.
        auto queue = Make(urls, 1000);
        EXPECT_EQ(queue->GetNextFileToPlay().Status, TPlaylistQueueStatus::SUCCESS);
        const TPlaylistLocalFile slow = queue->GetNextFileToPlay();
        EXPECT_EQ(slow.Status, TPlaylistQueueStatus::FAIL);
        EXPECT_EQ(slow.ErrorMessage, QStringLiteral("Timeout"));
        EXPECT_EQ(slow.PartIndex0, 1);
        // A timed-out part carries no local path, even though its download may still finish later.
        EXPECT_TRUE(slow.LocalPath.isEmpty());
        // The time-out does not hold up later parts: part 2 was downloaded meanwhile.
        const TPlaylistLocalFile after = queue->GetNextFileToPlay();
        EXPECT_EQ(after.Status, TPlaylistQueueStatus::SUCCESS);
        EXPECT_EQ(after.PartIndex0, 2);
        // Opening only after part 2 was handed out makes the late end arrive after the time-out
        // was recorded.
        gate->Open();
        queue->Cancel(); // waits for the late task's end
        EXPECT_EQ(queue->ResultOf(1).Status, TPlaylistQueueStatus::FAIL);
        EXPECT_EQ(queue->ResultOf(1).ErrorMessage, c.Stored);
    }
}

TEST_F(PlaylistQueueTest, FailuresOfParts) {
    const QStringList urls = {
        QStringLiteral("https://h/snd/good0.mp3"),
        QStringLiteral("https://h/snd/bad.mp3"), // the download fails
        QStringLiteral("https://h/snd/"),        // the path is the folder itself
        QStringLiteral(""),                      // no pieces: a GUID name; download fails
        QStringLiteral("https://h/snd/good4.mp3"),
    };
    // Only parts 1 and 3 are scripted to fail. The other parts succeed by default, except part 2,
    // whose URL names no file.
    FFake->Script(urls[1], {0, QStringLiteral("HTTP/1.1 404 Not Found"), nullptr});
    FFake->Script(urls[3], {0, QStringLiteral("empty URL"), nullptr});
    auto queue = Make(urls);
    const struct {
        TPlaylistQueueStatus Status;
        QString Message;
    } expected[] = {
        {TPlaylistQueueStatus::SUCCESS, QString()},
        {TPlaylistQueueStatus::FAIL, QStringLiteral("create_and_run_task: HTTP/1.1 404 Not Found")},
        {TPlaylistQueueStatus::FAIL,
         QStringLiteral("create_and_run_task: Cannot create file ") + Folder()},
        {TPlaylistQueueStatus::FAIL, QStringLiteral("create_and_run_task: empty URL")},
        {TPlaylistQueueStatus::SUCCESS, QString()},
    };
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        const TPlaylistLocalFile file = queue->GetNextFileToPlay();
        EXPECT_EQ(file.Status, expected[k].Status);
        EXPECT_EQ(file.ErrorMessage, expected[k].Message);
        EXPECT_EQ(file.URL, urls[k]);
        EXPECT_EQ(file.PartIndex0, k);
        // A failed part never carries a local path, and a successful one always does.
        EXPECT_EQ(file.LocalPath.isEmpty(), file.Status == TPlaylistQueueStatus::FAIL);
    }
    EXPECT_EQ(queue->GetNextFileToPlay().Status, TPlaylistQueueStatus::NO_MORE_FILES);
}

TEST_F(PlaylistQueueTest, EmptyPlaylistStartsNothing) {
    auto queue = Make({});
    for (int i = 0; i < 2; ++i) {
        const TPlaylistLocalFile end = queue->GetNextFileToPlay();
        EXPECT_EQ(end.Status, TPlaylistQueueStatus::NO_MORE_FILES);
        EXPECT_EQ(end.PartIndex0, 0);
    }
    // With no parts, the observer never fires.
    EXPECT_TRUE(FStarts.Get().empty());
}

TEST_F(PlaylistQueueTest, FolderIsCreatedWithItsParentsOrCreationFails) {
    const QString deep = FDir.path() + QStringLiteral("/a/b/c");
    { TPlaylistQueue queue({}, deep, FFake->Procedure()); }
    EXPECT_TRUE(QDir(deep).exists());
    // The constructor must throw; reaching ADD_FAILURE means it returned normally.
    try {
        TPlaylistQueue queue(Urls(1), QStringLiteral("bad") + QChar(u'\0'), FFake->Procedure());
        ADD_FAILURE() << "no error";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Invalid characters in path"));
    }
}

TEST_F(PlaylistQueueTest, PartCancelledBeforeItsTaskStarted) {
    auto gate = std::make_shared<TGate>();
    const QStringList urls = Urls(4);
    // Part 0's download is held at the gate, so Cancel runs while it is still pending.
    FFake->Script(urls[0], {0, QString(), gate});
    // A 50 ms cancel wait lets Cancel give up on the gated part instead of waiting a minute.
    auto queue = Make(urls, 60000, 50);
    queue->Cancel();
    queue->Cancel(); // twice is harmless
    EXPECT_TRUE(queue->IsCanceled());
    gate->Open();
    EXPECT_EQ(queue->GetNextFileToPlay().ErrorMessage,
              QStringLiteral("Cancelled")); // part 0 ended cancelled
    // Part 1 never started, yet after cancellation it is still handed out as a failure with
    // Cancelled, not as the end of the list.
    const TPlaylistLocalFile never = queue->GetNextFileToPlay();
    EXPECT_EQ(never.Status, TPlaylistQueueStatus::FAIL);
    EXPECT_EQ(never.PartIndex0, 1);
    EXPECT_EQ(never.ErrorMessage, QStringLiteral("Cancelled"));
    // Only part 0 started, so Cancel came before any prefetch.
    EXPECT_EQ(FStarts.Get(), std::vector<int>{0});
    EXPECT_TRUE(queue->IsCanceled());
}

TEST_F(PlaylistQueueTest, DestroyedWhileADownloadRuns) {
    auto gate = std::make_shared<TGate>();
    const QStringList urls = Urls(5);
    FFake->Script(urls[0], {0, QString(), gate});
    auto queue = Make(urls, 60000, 50);
    // Waits until the gated download is really running, so destruction meets a task in flight.
    ASSERT_TRUE(FFake->WaitStarted(1));
    queue.reset(); // waits 50 ms for the running download, then lets go
    // The task can finish only after the queue is already destroyed.
    gate->Open();
    EXPECT_TRUE(FFake->WaitFinished(1));
    EXPECT_TRUE(WaitSoleOwner(FFake));             // the task has ended and released everything
    EXPECT_EQ(FStarts.Get(), std::vector<int>{0}); // its end started nothing
}

// Stepping back: the part before the one handed out last, the same part again, never
// before part 0, nothing before the first hand-out; the parts after it follow in order.
TEST_F(PlaylistQueueTest, StepBackHandsOutAnEarlierPartAgain) {
    const QStringList urls = Urls(4);
    auto queue = Make(urls);
    EXPECT_EQ(queue->StepBack(1), 0); // nothing handed out yet
    std::vector<int> order;
    const auto next = [&] { order.push_back(queue->GetNextFileToPlay().PartIndex0); };
    next();                           // 0
    EXPECT_EQ(queue->StepBack(1), 0); // at the first part: that part again
    next();                           // 0
    next();                           // 1
    next();                           // 2
    EXPECT_EQ(queue->StepBack(1), 1);
    next();                           // 1
    EXPECT_EQ(queue->StepBack(0), 1); // the same part again
    next();                           // 1
    next();                           // 2
    next();                           // 3
    EXPECT_EQ(queue->GetNextFileToPlay().Status, TPlaylistQueueStatus::NO_MORE_FILES);
    EXPECT_EQ(queue->StepBack(1), 2); // after the end: from the last part handed out
    next();                           // 2
    EXPECT_EQ(order, (std::vector<int>{0, 0, 1, 2, 1, 1, 2, 3, 2}));
    // All four downloads must have finished before counting, so a late re-download would be seen.
    ASSERT_TRUE(FFake->WaitFinished(4));
    EXPECT_EQ(FFake->Finished(), 4) << "a part whose file is there was downloaded again";
}

// A part whose file is gone (the folder was emptied), or that failed, is downloaded again
// when it is stepped back to.
TEST_F(PlaylistQueueTest, StepBackDownloadsAGoneOrFailedPartAgain) {
    const QStringList urls = Urls(3);
    FFake->Script(urls[1], {0, QStringLiteral("gone"), nullptr});
    auto queue = Make(urls);
    const TPlaylistLocalFile first = queue->GetNextFileToPlay();
    ASSERT_EQ(first.Status, TPlaylistQueueStatus::SUCCESS);
    // Removing the file is what makes stepping back to part 0 download it again.
    ASSERT_TRUE(QFile::remove(first.LocalPath));
    EXPECT_EQ(queue->StepBack(0), 0);
    const TPlaylistLocalFile again = queue->GetNextFileToPlay();
    EXPECT_EQ(again.Status, TPlaylistQueueStatus::SUCCESS);
    EXPECT_EQ(again.LocalPath, first.LocalPath);
    EXPECT_TRUE(QFile::exists(again.LocalPath));

    // Part 1 fails as scripted; the later StepBack retries it because it failed, while its file
    // question does not arise.
    EXPECT_EQ(queue->GetNextFileToPlay().Status, TPlaylistQueueStatus::FAIL);
    FFake->Script(urls[1], {}); // the service has it now
    EXPECT_EQ(queue->StepBack(0), 1);
    const TPlaylistLocalFile retried = queue->GetNextFileToPlay();
    EXPECT_EQ(retried.Status, TPlaylistQueueStatus::SUCCESS);
    EXPECT_EQ(retried.PartIndex0, 1);
    EXPECT_EQ(FStarts.Get().size(), 5U) << "parts 0 and 1 started twice, part 2 once";
}

TEST_F(PlaylistQueueTest, StepBackOnACancelledQueueStartsNothing) {
    auto queue = Make(Urls(2));
    ASSERT_EQ(queue->GetNextFileToPlay().Status, TPlaylistQueueStatus::SUCCESS);
    // Part 0's file is removed, so StepBack would re-download it on a live queue.
    ASSERT_TRUE(QFile::remove(queue->ResultOf(0).LocalPath));
    queue->Cancel();
    const std::size_t started = FStarts.Get().size();
    queue->StepBack(0);
    // On a cancelled queue, the stepped-back part comes back as a failure instead of being
    // downloaded.
    EXPECT_EQ(queue->GetNextFileToPlay().Status, TPlaylistQueueStatus::FAIL);
    EXPECT_EQ(FStarts.Get().size(), started);
}

TEST(PlaylistLocalPath, NamesFromUrls) {
    const QString folder = QStringLiteral("/tmp/svk/");
    const QString guid = QStringLiteral("GUID");
    // 251 characters plus ".mp3" give a 255-character name, which is accepted; the last case adds
    // one character and is refused.
    const QString longName = QString(251, u'n') + QStringLiteral(".mp3");
    const struct {
        QString Url;
        QString Expected; // a path, or "GUID"
    } cases[] = {
        {QStringLiteral("https://h/f/name.mp3"), folder + QStringLiteral("name.mp3")},
        {QStringLiteral("https://h/f/ÆØÅ læs.mp3"), folder + QStringLiteral("ÆØÅ læs.mp3")},
        {QStringLiteral("https://h/f/con1.mp3"), folder + QStringLiteral("con1.mp3")},
        {QStringLiteral("https://h/f/") + longName, folder + longName},
        {QStringLiteral("https://h/f/"), folder},
        {QStringLiteral("https://h/name.mp3"), guid},
        {QStringLiteral("https://h/a/b/name.mp3"), guid},
        {QString(), guid},
        {QStringLiteral("https://h/f/.."), guid},
        {QStringLiteral("https://h/f/."), guid},
        {QStringLiteral("https://h/f/a\\..\\..\\x.mp3"), guid},
        {QStringLiteral("https://h/f/c:x.mp3"), guid},
        {QStringLiteral("https://h/f/a*b"), guid},
        {QStringLiteral("https://h/f/a?b"), guid},
        {QStringLiteral("https://h/f/a\"b"), guid},
        {QStringLiteral("https://h/f/a<b>"), guid},
        {QStringLiteral("https://h/f/a|b"), guid},
        {QStringLiteral("https://h/f/a\tb"), guid},
        {QStringLiteral("https://h/f/CON"), guid},
        {QStringLiteral("https://h/f/nul.mp3"), guid},
        {QStringLiteral("https://h/f/Com3.mp3"), guid},
        {QStringLiteral("https://h/f/lpt9"), guid},
        {QStringLiteral("https://h/f/n") + longName, guid}, // 256 bytes
    };
    // Refused names become a braced, lowercase GUID placed directly in the folder, so only the
    // shape of the path is checked.
    const QRegularExpression guidName(QStringLiteral(
        "^/tmp/svk/\\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\}$"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Url.toStdString());
        const QString path = PlaylistLocalPath(folder, c.Url);
        if (c.Expected == guid) {
            EXPECT_TRUE(guidName.match(path).hasMatch()) << path.toStdString();
        } else {
            EXPECT_EQ(path, c.Expected);
        }
    }
    // Joining: no separator added twice, none for an empty folder; same name, same file.
    EXPECT_EQ(PlaylistLocalPath(QStringLiteral("/tmp/svk"), QStringLiteral("https://h/f/a.mp3")),
              QStringLiteral("/tmp/svk/a.mp3"));
    EXPECT_EQ(PlaylistLocalPath(QString(), QStringLiteral("https://h/f/a.mp3")),
              QStringLiteral("a.mp3"));
    // Neither the host nor the folder segment of the URL enters the name, so two URLs with the
    // same file name share one local file.
    EXPECT_EQ(PlaylistLocalPath(folder, QStringLiteral("https://x/y/a.mp3")),
              PlaylistLocalPath(folder, QStringLiteral("https://h/f/a.mp3")));
    // Each refused name draws a fresh GUID, so two empty URLs never collide.
    EXPECT_NE(PlaylistLocalPath(folder, QString()), PlaylistLocalPath(folder, QString()));
}

// ---------------------------------------------------------------- real downloads

// The queue with the program's own get-sound-file function against scripted servers.
class PlaylistQueueNetwork : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Puts the test CA file into SSL_CERT_FILE and clears SSL_CERT_DIR for the TLS library's
        // default verification paths, so the local HTTPS server's certificate verifies against
        // that CA.
        Certificates.emplace();
        qputenv("SSL_CERT_FILE", Certificates->CaFile().toUtf8());
        qunsetenv("SSL_CERT_DIR");
    }
    static void TearDownTestSuite() { Certificates.reset(); }

    // The get-sound-file function of a service at baseUrl, without a proxy.
    static TDownloadProcedure GetSoundFile(const QString &baseUrl) {
        // The base URL fixes which scheme sound-file URLs must use, as
        // PartsOnAnotherSchemeThanTheServiceAreNeverFetched shows.
        const TReadingFunctions functions(std::make_shared<THttpCreator>(TAppConfig{}), baseUrl);
        return functions.GetSoundFileFunction();
    }

    std::unique_ptr<TPlaylistQueue> Make(const QStringList &urls, const QString &baseUrl,
                                         int partWaitMs) {
        TPlaylistQueueOptions options;
        options.PartWaitMs = partWaitMs;
        options.CancelWaitMs = 600000; // Cancel returns once the downloads have ended
        // Files go into the temporary folder itself, hence the "/part%1.mp3" checks below.
        return std::make_unique<TPlaylistQueue>(urls, FDir.path(), GetSoundFile(baseUrl), options);
    }

    // Optional, so the certificates are built in SetUpTestSuite and destroyed in TearDownTestSuite
    // instead of at static initialization.
    static inline std::optional<TTestCertificates> Certificates;
    QTemporaryDir FDir;
};

TEST_F(PlaylistQueueNetwork, CancelEndsDownloadsInDribblingReadsAndFreesTheirWorkers) {
    // Workers already busy before the test, so the later counts are relative to this one.
    const int busyBefore = TTaskPool::Shared().BusyWorkerCount();
    std::vector<std::unique_ptr<TScriptedServer>> servers;
    QStringList urls;
    for (int k = 0; k < 3; ++k) {
        servers.push_back(std::make_unique<TScriptedServer>());
        // A body announced whole, then dribbled one byte at a time.
        servers.back()->AddConnection({{"HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n",
                                        TScriptedExchange::TEnd::Close, true, "x", 50}});
        urls << QStringLiteral("http://127.0.0.1:%1/snd/part%2.mp3")
                    .arg(servers.back()->Port())
                    .arg(k);
    }
    // The service base shares the parts' http scheme, so the parts are fetched. The 200 ms part
    // waits make the first two hand-outs time out.
    auto queue = Make(urls, QStringLiteral("http://127.0.0.1:1/svc/"), 200);
    // Two waits time out (which does not stop a download), so all three parts run.
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(queue->GetNextFileToPlay().ErrorMessage, QStringLiteral("Timeout"));
    }
    // Once every server has seen its request, all three downloads are in their dribbling reads.
    ASSERT_TRUE(WaitUntil([&] {
        for (const auto &server : servers) {
            if (server->Requests().empty()) {
                return false;
            }
        }
        return true;
    }));
    // Each of the three running downloads holds a pool worker.
    EXPECT_GE(TTaskPool::Shared().BusyWorkerCount(), busyBefore + 3);
    queue->Cancel();
    for (int k = 0; k < 3; ++k) {
        // Cancel ends each read with the request-cancelled message and leaves no partial file
        // behind.
        EXPECT_EQ(queue->ResultOf(k).ErrorMessage,
                  QStringLiteral("create_and_run_task: Request cancelled."))
            << k;
        EXPECT_FALSE(QFile::exists(FDir.path() + QStringLiteral("/part%1.mp3").arg(k))) << k;
    }
    for (const auto &server : servers) {
        server->WaitUntilServed(); // the client closed the connection
    }
    // Workers return to the earlier count once the cancelled tasks have ended.
    EXPECT_TRUE(WaitUntil([&] { return TTaskPool::Shared().BusyWorkerCount() <= busyBefore; }));
}

TEST_F(PlaylistQueueNetwork, PartsOnAnotherSchemeThanTheServiceAreNeverFetched) {
    TScriptedServer plain;
    plain.AddConnection({{"HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx"}});
    TScriptedServer other;
    other.AddConnection({{"HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx"}});
    // The service runs TLS with the test localhost certificate, matching its https base URL.
    TScriptedServer service(Certificates->Localhost().CertFile, Certificates->Localhost().KeyFile,
                            true);
    service.AddConnection({{"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nsound"}});
    const QStringList urls = {
        QStringLiteral("http://127.0.0.1:%1/snd/a.mp3").arg(plain.Port()),
        QStringLiteral("ftp://127.0.0.1:%1/snd/b.mp3").arg(other.Port()),
        QStringLiteral("https://127.0.0.1:%1/snd/c.mp3").arg(service.Port()),
    };
    // With an https service, the http and ftp parts are refused before any connection is made.
    auto queue = Make(urls, QStringLiteral("https://127.0.0.1:%1/svc/").arg(service.Port()), 60000);
    for (int k = 0; k < 2; ++k) {
        const TPlaylistLocalFile refused = queue->GetNextFileToPlay();
        EXPECT_EQ(refused.Status, TPlaylistQueueStatus::FAIL) << k;
        EXPECT_EQ(refused.ErrorMessage,
                  QStringLiteral("create_and_run_task: The sound file URL does not use https: ") +
                      urls[k]);
    }
    const TPlaylistLocalFile fetched = queue->GetNextFileToPlay(); // the reading goes on
    EXPECT_EQ(fetched.Status, TPlaylistQueueStatus::SUCCESS);
    EXPECT_EQ(fetched.ErrorMessage, QString());
    // Neither refused server saw a request; only the https part reached its server.
    EXPECT_TRUE(plain.Requests().empty());
    EXPECT_TRUE(other.Requests().empty());
    EXPECT_EQ(service.Requests().size(), 1u);
}

} // namespace
