// The downloader and the retriever over fake send-text and download functions:
// readings from start to end, every failure row, replacing a reading, and
// releasing the retriever while its tasks still wait.
#include "sv.Downloader.h"
#include "sv.Exceptions.h"
#include "sv.Retriever.h"

#include "support/PipelineFakes.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

namespace {

using Kind = TRetriever::TActionKind;

// A scripted speech service: text -> playlist, or a failure for the text "fail".
class TFakeSendText {
public:
    // Later calls for the same text replace its list. A text never given a playlist reads as an
    // empty list in Function, which is what the tests use for "empty" and "nothing".
    void Playlist(const QString &text, const QStringList &urls) {
        const std::lock_guard lock(FMutex);
        FPlaylists[text] = urls;
    }
    // Opened as soon as send-text is called with this text.
    void Signal(const QString &text, std::shared_ptr<TGate> gate) {
        const std::lock_guard lock(FMutex);
        FSignals[text] = std::move(gate);
    }
    // Copies the last request under the lock, so a test can check Text and Speed after Start
    // returns; before any call both strings are empty.
    TSendTextInfo Last() {
        const std::lock_guard lock(FMutex);
        return FLast;
    }
    // The lambda keeps a raw this, so the fake must outlive every downloader built from it; the
    // fixture's member order sees to that.
    TSendTextFunction Function() {
        return [this](const TSendTextInfo &info) {
            std::shared_ptr<TGate> signal;
            QStringList urls;
            {
                // Only the copies are used after this block, so opening the gate and throwing
                // happen with the mutex released. operator[] inserts an empty entry for an unknown
                // text, giving a null gate and no URLs.
                const std::lock_guard lock(FMutex);
                FLast = info;
                signal = FSignals[info.Text];
                urls = FPlaylists[info.Text];
            }
            // The gate opens before the failure check, so it marks that the request was made even
            // when the request then fails.
            if (signal) {
                signal->Open();
            }
            // "fail" throws whatever playlist was scripted for it, and the tests expect this
            // message back unchanged from both the downloader and the retriever.
            if (info.Text == u"fail") {
                throw Exception(QStringLiteral("HTTP/1.1 500 Internal Server Error"));
            }
            return urls;
        };
    }

private:
    // Guards the maps and FLast: the returned function can run on another thread while the test
    // body calls Playlist, Signal and Last.
    std::mutex FMutex;
    std::map<QString, QStringList> FPlaylists;
    std::map<QString, std::shared_ptr<TGate>> FSignals;
    TSendTextInfo FLast{QString(), QString()};
};

// Builds n URLs numbered from 0, e.g. Urls("a", 3) ends in a0.mp3, a1.mp3 and a2.mp3; PathOf("a",
// k) is the local file the tests expect for the k-th of them.
QStringList Urls(const QString &name, int n) {
    QStringList urls;
    for (int i = 0; i < n; ++i) {
        urls << QStringLiteral("https://h/snd/%1%2.mp3").arg(name).arg(i);
    }
    return urls;
}

class PipelineTest : public ::testing::Test {
protected:
    // The folder lies inside the temporary dir and ends with a slash, so PathOf only appends the
    // name: PathOf("b", 1) is <tmp>/svk/b1.mp3.
    QString Folder() const { return FDir.path() + QStringLiteral("/svk/"); }
    QString PathOf(const QString &name, int k) const {
        return Folder() + QStringLiteral("%1%2.mp3").arg(name).arg(k);
    }

    // A part wait of a minute keeps parts from timing out here; cancelWaitMs bounds how long a
    // cancel waits for a running download.
    std::shared_ptr<TDownloader> MakeDownloader(int cancelWaitMs = 100) {
        TPlaylistQueueOptions options;
        options.PartWaitMs = 60000;
        options.CancelWaitMs = cancelWaitMs;
        // The lambda keeps its own shared_ptr to the gate and ignores its argument; tests pass
        // FConsumerWaits to know a Next is blocked inside a queue.
        options.OnConsumerWaits = [waiting = FConsumerWaits](std::int32_t) { waiting->Open(); };
        // The send-text fake outlives every task: it is a member of the fixture and
        // the tests end only after their tasks have let go of the downloader.
        return std::make_shared<TDownloader>(Folder(), FSendText.Function(), FFake->Procedure(),
                                             options);
    }

    // Builds a fresh downloader and retriever; assigning FRetriever destroys any previous
    // retriever. throwOn makes the logged callback throw on that kind of action.
    void MakeRetriever(std::optional<Kind> throwOn = {}, int cancelWaitMs = 100) {
        FDownloader = MakeDownloader(cancelWaitMs);
        FRetriever = std::make_unique<TRetriever>(FDownloader, FActions->Callback(throwOn));
    }

    // An ASSERT here returns only from this helper, so a missing action fails the test while the
    // test body goes on.
    void ExpectAction(Kind kind, const QString &text) {
        const auto action = FActions->Next();
        ASSERT_TRUE(action.has_value()) << "no action";
        EXPECT_EQ(action->first, kind);
        EXPECT_EQ(action->second, text);
    }

    // The retriever goes first so its tasks are stopped, then the test waits until the fixture
    // holds the only reference to the downloader. AtMost101CallsPastFailedParts also calls this
    // between cases, and the later call from gtest then sees that case's objects.
    void TearDown() override {
        FRetriever.reset();
        if (FDownloader) {
            EXPECT_TRUE(WaitSoleOwner(FDownloader)); // every task has ended
        }
        FDownloader.reset();
    }

    // Members are destroyed in reverse order, so the retriever and downloader go before FSendText
    // and FDir, whose function and folder they use.
    QTemporaryDir FDir;
    TFakeSendText FSendText;
    // Replaced in each case of AtMost101CallsPastFailedParts, so scripts from one case never reach
    // the next.
    std::shared_ptr<TFakeDownloads> FFake = TFakeDownloads::Create();
    std::shared_ptr<TActionLog> FActions = TActionLog::Create();
    std::shared_ptr<TDownloader> FDownloader;
    std::unique_ptr<TRetriever> FRetriever;
    // Opened when a consumer first waits inside a queue.
    std::shared_ptr<TGate> FConsumerWaits = std::make_shared<TGate>();
};

// ---- downloader ----

TEST_F(PipelineTest, DownloaderPassesTextAndSpeed) {
    FSendText.Playlist(QStringLiteral("Hej"), Urls(QStringLiteral("a"), 1));
    auto downloader = MakeDownloader();
    // Speed 10 reaches the request as the string "10"; 1 is the reading number.
    downloader->Start(QStringLiteral("Hej"), 10, 1);
    EXPECT_EQ(FSendText.Last().Text, QStringLiteral("Hej"));
    EXPECT_EQ(FSendText.Last().Speed, QStringLiteral("10"));
    EXPECT_EQ(downloader->Next(1).LocalPath, PathOf(QStringLiteral("a"), 0));
}

// Stepping back moves only within the reading it is asked for.
TEST_F(PipelineTest, DownloaderStepsBackOnlyInItsReading) {
    FSendText.Playlist(QStringLiteral("A"), Urls(QStringLiteral("a"), 3));
    auto downloader = MakeDownloader();
    // With no queue at all, StepBack throws instead of doing nothing.
    EXPECT_THROW(downloader->StepBack(1, 1), Exception);
    downloader->Start(QStringLiteral("A"), 5, 2);
    EXPECT_EQ(downloader->Next(2).PartIndex0, 0);
    EXPECT_EQ(downloader->Next(2).PartIndex0, 1);
    downloader->StepBack(1, 1); // an earlier reading's: nothing
    EXPECT_EQ(downloader->Next(2).PartIndex0, 2);
    // Parts 0, 1 and 2 were handed out; stepping back one within reading 2 makes part 1 the next
    // again.
    downloader->StepBack(1, 2);
    EXPECT_EQ(downloader->Next(2).PartIndex0, 1);
}

TEST_F(PipelineTest, DownloaderFailures) {
    auto downloader = MakeDownloader();
    // Turns a throwing Next into its message so each check compares one string; "(no error)" marks
    // a Next that returned.
    const auto nextError = [&](TReadingNumber reading) {
        try {
            downloader->Next(reading);
        } catch (const Exception &e) {
            return e.Message();
        }
        return QStringLiteral("(no error)");
    };
    const QString noTask = QStringLiteral("There is no downloading task");
    EXPECT_EQ(nextError(0), noTask); // before any Start

    FSendText.Playlist(QStringLiteral("ok"), Urls(QStringLiteral("a"), 2));
    downloader->Start(QStringLiteral("ok"), 5, 1);
    EXPECT_EQ(downloader->Next(1).Status, TPlaylistQueueStatus::SUCCESS);
    try {
        // Start itself throws the send-text error unchanged, and the queue of reading 1 is dropped
        // as well.
        downloader->Start(QStringLiteral("fail"), 5, 2);
        ADD_FAILURE() << "no error";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("HTTP/1.1 500 Internal Server Error"));
    }
    EXPECT_EQ(nextError(2), noTask); // the old queue is gone too

    // "empty" has no scripted playlist, so the fake returns no URLs and the first Next already
    // reports the end at part 0.
    downloader->Start(QStringLiteral("empty"), 5, 3);
    const TPlaylistLocalFile end = downloader->Next(3);
    EXPECT_EQ(end.Status, TPlaylistQueueStatus::NO_MORE_FILES);
    EXPECT_EQ(end.PartIndex0, 0);

    try {
        // A path holding a NUL character is refused by the constructor; this form is given no
        // queue options.
        TDownloader bad(QStringLiteral("x") + QChar(u'\0'), FSendText.Function(),
                        FFake->Procedure());
        ADD_FAILURE() << "no error";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Invalid characters in path"));
    }
}

TEST_F(PipelineTest, SecondStartTurnsAWaitingNextIntoCancelled) {
    auto gate = std::make_shared<TGate>();
    FSendText.Playlist(QStringLiteral("A"), Urls(QStringLiteral("a"), 3));
    FSendText.Playlist(QStringLiteral("B"), Urls(QStringLiteral("b"), 3));
    FFake->Script(Urls(QStringLiteral("a"), 1)[0], {0, QString(), gate});
    auto downloader = MakeDownloader();
    downloader->Start(QStringLiteral("A"), 5, 1);
    TPlaylistLocalFile first;
    std::thread consumer([&] { first = downloader->Next(1); });
    ASSERT_TRUE(FConsumerWaits->Pass()); // the consumer waits inside the first queue
    // With CancelWaitMs at 100, Start B returns while a0 is still held, so the gate is opened only
    // afterwards.
    downloader->Start(QStringLiteral("B"), 5, 2);
    gate->Open();
    consumer.join();
    EXPECT_EQ(first.Status, TPlaylistQueueStatus::CANCELLED);
    EXPECT_EQ(downloader->Next(2).LocalPath, PathOf(QStringLiteral("b"), 0));
}

// Start cancels the old queue while it is still the current one, so a Next during
// that cancel gets a quiet CANCELLED, never "There is no downloading task".
TEST_F(PipelineTest, NextWhileStartCancelsTheOldQueueIsCancelled) {
    auto gate = std::make_shared<TGate>();
    const QStringList a = Urls(QStringLiteral("a"), 1);
    FSendText.Playlist(QStringLiteral("A"), a);
    FSendText.Playlist(QStringLiteral("B"), Urls(QStringLiteral("b"), 1));
    FFake->Script(a[0], {0, QString(), gate});
    TPlaylistQueueOptions options;
    options.PartWaitMs = 20;      // part 0 times out while it still downloads
    options.CancelWaitMs = 60000; // Cancel waits for it until the gate opens
    auto downloader =
        std::make_shared<TDownloader>(Folder(), FSendText.Function(), FFake->Procedure(), options);
    downloader->Start(QStringLiteral("A"), 5, 1);
    // With a 20 ms wait, part 0 is reported FAIL while it still downloads; the playlist has one
    // part, so the next call is the end.
    ASSERT_EQ(downloader->Next(1).Status, TPlaylistQueueStatus::FAIL);
    ASSERT_EQ(downloader->Next(1).Status, TPlaylistQueueStatus::NO_MORE_FILES);

    // Start B blocks in the cancel of reading 1's queue until the gate opens.
    std::thread starter([&] { downloader->Start(QStringLiteral("B"), 5, 2); });
    // NO_MORE_FILES until the cancel begins, then CANCELLED for as long as it waits.
    TPlaylistQueueStatus seen = TPlaylistQueueStatus::NO_MORE_FILES;
    QString error;
    // Polls Next(1) while Start waits; an exception ends the poll and keeps its message, so the
    // later check prints it.
    const bool changed = WaitUntil([&] {
        try {
            seen = downloader->Next(1).Status;
        } catch (const Exception &e) {
            error = e.Message();
            return true;
        }
        return seen != TPlaylistQueueStatus::NO_MORE_FILES;
    });
    gate->Open();
    // Joined before ASSERT_TRUE(changed), since a failing ASSERT returns from the test and
    // destroying a joinable std::thread calls std::terminate.
    starter.join();
    ASSERT_TRUE(changed);
    EXPECT_EQ(error.toStdString(), "");
    EXPECT_EQ(seen, TPlaylistQueueStatus::CANCELLED);
    EXPECT_EQ(downloader->Next(2).LocalPath, PathOf(QStringLiteral("b"), 0));
}

// A late next-file call of an earlier reading never takes a part of the current one.
TEST_F(PipelineTest, NextOfAnEarlierReadingIsCancelled) {
    FSendText.Playlist(QStringLiteral("A"), Urls(QStringLiteral("a"), 2));
    FSendText.Playlist(QStringLiteral("B"), Urls(QStringLiteral("b"), 2));
    auto downloader = MakeDownloader();
    downloader->Start(QStringLiteral("A"), 5, 1);
    EXPECT_EQ(downloader->Next(1).LocalPath, PathOf(QStringLiteral("a"), 0));
    downloader->Start(QStringLiteral("B"), 5, 2);
    // Reading 1 is no longer current, so its Next is cancelled and b0 stays for reading 2.
    EXPECT_EQ(downloader->Next(1).Status, TPlaylistQueueStatus::CANCELLED);
    EXPECT_EQ(downloader->Next(2).LocalPath, PathOf(QStringLiteral("b"), 0));
    EXPECT_EQ(downloader->Next(2).LocalPath, PathOf(QStringLiteral("b"), 1));
}

TEST_F(PipelineTest, DestroyingTheDownloaderCancelsItsQueue) {
    auto gate = std::make_shared<TGate>();
    FSendText.Playlist(QStringLiteral("A"), Urls(QStringLiteral("a"), 6));
    FFake->Script(Urls(QStringLiteral("a"), 1)[0], {0, QString(), gate});
    auto downloader = MakeDownloader();
    downloader->Start(QStringLiteral("A"), 5, 1);
    // The download of a0 has begun and is held by the gate, so the queue is torn down
    // mid-download.
    ASSERT_TRUE(FFake->WaitStarted(1));
    downloader.reset();
    gate->Open();
    EXPECT_TRUE(FFake->WaitFinished(1));
    // Sole ownership shows nothing built from the fake still keeps it.
    EXPECT_TRUE(WaitSoleOwner(FFake));
    // A live queue would have started part 2 at the end of part 0.
    EXPECT_EQ(FFake->Finished(), 1);
}

// ---- retriever ----

TEST_F(PipelineTest, ReadingToTheEnd) {
    FSendText.Playlist(QStringLiteral("A"), Urls(QStringLiteral("a"), 3));
    MakeRetriever();
    // The first Start returns reading number 1, and part 0 plays without a call to
    // StartToPlayNextFile.
    EXPECT_EQ(FRetriever->Start(QStringLiteral("A"), 5), 1U);
    ExpectAction(Kind::PLAY_FILE, PathOf(QStringLiteral("a"), 0));
    for (int k = 1; k < 3; ++k) {
        FRetriever->StartToPlayNextFile();
        ExpectAction(Kind::PLAY_FILE, PathOf(QStringLiteral("a"), k));
    }
    // Past the last part, every further call reports PLAY_IS_DONE again.
    for (int i = 0; i < 3; ++i) {
        FRetriever->StartToPlayNextFile();
        ExpectAction(Kind::PLAY_IS_DONE, QString());
    }
}

// Next and previous part as the window asks for them: the part before, the same part again,
// at the first part that part; before any reading the error every report of it gives.
TEST_F(PipelineTest, EarlierFilesOfTheReading) {
    FSendText.Playlist(QStringLiteral("A"), Urls(QStringLiteral("a"), 3));
    MakeRetriever();
    FRetriever->StartToPlayEarlierFile(1);
    ExpectAction(Kind::ERROR, QStringLiteral("There is no downloading task"));
    FRetriever->Start(QStringLiteral("A"), 5);
    ExpectAction(Kind::PLAY_FILE, PathOf(QStringLiteral("a"), 0));
    // At the first part a step back of one stays on a0.
    FRetriever->StartToPlayEarlierFile(1);
    ExpectAction(Kind::PLAY_FILE, PathOf(QStringLiteral("a"), 0));
    FRetriever->StartToPlayNextFile();
    ExpectAction(Kind::PLAY_FILE, PathOf(QStringLiteral("a"), 1));
    FRetriever->StartToPlayNextFile();
    ExpectAction(Kind::PLAY_FILE, PathOf(QStringLiteral("a"), 2));
    FRetriever->StartToPlayEarlierFile(1);
    ExpectAction(Kind::PLAY_FILE, PathOf(QStringLiteral("a"), 1));
    // A step of 0 replays the current part: a1 after a1.
    FRetriever->StartToPlayEarlierFile(0);
    ExpectAction(Kind::PLAY_FILE, PathOf(QStringLiteral("a"), 1));
    FRetriever->StartToPlayNextFile();
    ExpectAction(Kind::PLAY_FILE, PathOf(QStringLiteral("a"), 2));
    FRetriever->StartToPlayNextFile();
    ExpectAction(Kind::PLAY_IS_DONE, QString());
}

TEST_F(PipelineTest, EmptyPlaylistIsDoneAtOnce) {
    MakeRetriever();
    FRetriever->Start(QStringLiteral("nothing"), 5);
    ExpectAction(Kind::PLAY_IS_DONE, QString());
}

TEST_F(PipelineTest, FailedPartsAreSkipped) {
    const QStringList urls = Urls(QStringLiteral("a"), 5);
    FSendText.Playlist(QStringLiteral("A"), urls);
    // Parts 2 and 3 fail with "gone" and no gate.
    FFake->Script(urls[2], {0, QStringLiteral("gone"), nullptr});
    FFake->Script(urls[3], {0, QStringLiteral("gone"), nullptr});
    MakeRetriever();
    FRetriever->Start(QStringLiteral("A"), 5);
    ExpectAction(Kind::PLAY_FILE, PathOf(QStringLiteral("a"), 0));
    FRetriever->StartToPlayNextFile();
    ExpectAction(Kind::PLAY_FILE, PathOf(QStringLiteral("a"), 1));
    // One call skips both failed parts and plays a4.
    FRetriever->StartToPlayNextFile();
    ExpectAction(Kind::PLAY_FILE, PathOf(QStringLiteral("a"), 4));
}

TEST_F(PipelineTest, AtMost101CallsPastFailedParts) {
    const struct {
        int Failing;
        Kind Expected;
        QString Text;
    } cases[] = {
        {100, Kind::PLAY_FILE, QString()}, // the 101st call gets the good part
        {101, Kind::ERROR, QStringLiteral("create_and_run_task: gone")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Failing);
        FFake = TFakeDownloads::Create();
        const QString name = QStringLiteral("f%1_").arg(c.Failing);
        // Urls("f100_", 101) gives parts f100_0 to f100_100; with 100 failing, the good one is
        // PathOf(name, 100), the 101st part.
        const QStringList urls = Urls(name, c.Failing + 1);
        for (int k = 0; k < c.Failing; ++k) {
            FFake->Script(urls[k], {0, QStringLiteral("gone"), nullptr});
        }
        FSendText.Playlist(name, urls);
        MakeRetriever();
        FRetriever->Start(name, 5);
        // The ERROR text carries the prefix "create_and_run_task: " ahead of the fake's "gone".
        ExpectAction(c.Expected, c.Expected == Kind::PLAY_FILE ? PathOf(name, c.Failing) : c.Text);
        TearDown();
    }
}

TEST_F(PipelineTest, RetrieverFailures) {
    MakeRetriever();
    const QString noTask = QStringLiteral("There is no downloading task");
    FRetriever->StartToPlayNextFile(); // before any Start
    ExpectAction(Kind::ERROR, noTask);
    // The retriever's Start does not throw: the send-text failure comes back as an ERROR action.
    FRetriever->Start(QStringLiteral("fail"), 5); // the playlist request fails
    ExpectAction(Kind::ERROR, QStringLiteral("HTTP/1.1 500 Internal Server Error"));
    FRetriever->StartToPlayNextFile(); // no queue remains
    ExpectAction(Kind::ERROR, noTask);
}

TEST_F(PipelineTest, FailingActionIsCalledAgainWithTheError) {
    FSendText.Playlist(QStringLiteral("A"), Urls(QStringLiteral("a"), 1));
    // The callback throws on PLAY_FILE; that call is still logged, then the retriever calls back
    // with ERROR and the thrown message.
    MakeRetriever(Kind::PLAY_FILE);
    FRetriever->Start(QStringLiteral("A"), 5);
    ExpectAction(Kind::PLAY_FILE, PathOf(QStringLiteral("a"), 0));
    ExpectAction(Kind::ERROR, QStringLiteral("receiver failed"));
}

TEST_F(PipelineTest, SecondStartWhileTheFirstReadingWaits) {
    auto gate = std::make_shared<TGate>();
    auto sendingB = std::make_shared<TGate>();
    FSendText.Playlist(QStringLiteral("A"), Urls(QStringLiteral("a"), 3));
    FSendText.Playlist(QStringLiteral("B"), Urls(QStringLiteral("b"), 3));
    FSendText.Signal(QStringLiteral("B"), sendingB);
    FFake->Script(Urls(QStringLiteral("a"), 1)[0], {0, QString(), gate});
    MakeRetriever();
    FRetriever->Start(QStringLiteral("A"), 5);
    ASSERT_TRUE(FConsumerWaits->Pass()); // the first reading waits for its part 0
    FRetriever->Start(QStringLiteral("B"), 5);
    ASSERT_TRUE(sendingB->Pass()); // the first queue is cancelled by now
    // Part a0 now finishes in the cancelled queue, which must produce no action.
    gate->Open();
    ExpectAction(Kind::PLAY_FILE, PathOf(QStringLiteral("b"), 0));
    FRetriever->StartToPlayNextFile();
    ExpectAction(Kind::PLAY_FILE, PathOf(QStringLiteral("b"), 1));
    EXPECT_EQ(FActions->Count(), 2); // the first reading reported nothing
    // Every logged action carries reading number 2.
    EXPECT_EQ(FActions->Readings(), (std::vector<TReadingNumber>{2, 2}));
}

TEST_F(PipelineTest, ReleasingTheRetrieverWhileATaskWaits) {
    auto gate = std::make_shared<TGate>();
    const QStringList urls = Urls(QStringLiteral("a"), 4);
    FSendText.Playlist(QStringLiteral("A"), urls);
    // Parts 0 and 2 share one gate, so a single Open releases both.
    FFake->Script(urls[0], {0, QString(), gate});
    FFake->Script(urls[2], {0, QString(), gate});
    MakeRetriever({}, 60000); // a waiting release would take a minute per download
    FRetriever->Start(QStringLiteral("A"), 5);
    ASSERT_TRUE(FConsumerWaits->Pass());
    ASSERT_TRUE(FFake->WaitStarted(1));
    const auto t0 = std::chrono::steady_clock::now();
    FRetriever.reset(); // returns although the task still waits and part 0 still downloads
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));
    gate->Open();
    EXPECT_TRUE(WaitSoleOwner(FDownloader)); // the task has ended and let go
    EXPECT_EQ(FActions->Count(), 0);         // its late outcome was dropped
    EXPECT_EQ(FFake->Finished(), 1);         // the cancelled queue started nothing more
}

// A downloader that hands out one scripted record, for the dispatch table.
class TOneRecordDownloader final : public IDownloader {
public:
    // Hands out the same record on every Next; Start, CancelAtOnce and StepBack do nothing.
    explicit TOneRecordDownloader(TPlaylistLocalFile record) : FRecord(std::move(record)) {}
    void Start(const QString &, std::int32_t, TReadingNumber) override {}
    TPlaylistLocalFile Next(TReadingNumber) override {
        ++FCalls;
        return FRecord;
    }
    void CancelAtOnce() override {}
    void StepBack(std::int32_t, TReadingNumber) override {}

    // Atomic because Next may run on another thread while the test polls the count.
    std::atomic<int> FCalls = 0;

private:
    TPlaylistLocalFile FRecord;
};

TEST(RetrieverDispatch, OneActionPerOutcome) {
    // Each row gives the status every Next returns, the Next calls and actions after one
    // StartToPlayNextFile, and the action expected; FAIL is retried for 101 calls before one ERROR
    // with the record's own message, and CANCELLED reports nothing.
    const struct {
        TPlaylistQueueStatus Status;
        int Calls; // of Next
        int Actions;
        Kind Expected;
        QString Text;
    } cases[] = {
        {TPlaylistQueueStatus::SUCCESS, 1, 1, Kind::PLAY_FILE, QStringLiteral("/svk/x.mp3")},
        {TPlaylistQueueStatus::NO_MORE_FILES, 1, 1, Kind::PLAY_IS_DONE, QString()},
        {TPlaylistQueueStatus::FAIL, 101, 1, Kind::ERROR, QStringLiteral("why")},
        {TPlaylistQueueStatus::NOT_READY, 1, 1, Kind::ERROR, QStringLiteral("Internal error")},
        {TPlaylistQueueStatus::CANCELLED, 1, 0, Kind::ERROR, QString()},
    };
    for (const auto &c : cases) {
        // The status is traced as an int, so a failing row is named by its number.
        SCOPED_TRACE(static_cast<int>(c.Status));
        TPlaylistLocalFile record;
        record.Status = c.Status;
        record.LocalPath = QStringLiteral("/svk/x.mp3");
        record.ErrorMessage = QStringLiteral("why");
        auto downloader = std::make_shared<TOneRecordDownloader>(record);
        auto actions = TActionLog::Create();
        {
            // The retriever lives in its own block so it is destroyed before the downloader's
            // ownership is checked.
            TRetriever retriever(downloader, actions->Callback());
            retriever.StartToPlayNextFile();
            // For CANCELLED the action count is met at once; the checks after the retriever is
            // gone catch any late action.
            ASSERT_TRUE(WaitUntil(
                [&] { return downloader->FCalls == c.Calls && actions->Count() >= c.Actions; }));
        }
        EXPECT_TRUE(WaitSoleOwner(downloader));
        // Checked again after release, so no Next calls came after the wait.
        EXPECT_EQ(downloader->FCalls, c.Calls);
        ASSERT_EQ(actions->Count(), c.Actions);
        if (c.Actions == 1) {
            const auto action = actions->Next();
            EXPECT_EQ(action->first, c.Expected);
            EXPECT_EQ(action->second, c.Text);
        }
    }
}

} // namespace
