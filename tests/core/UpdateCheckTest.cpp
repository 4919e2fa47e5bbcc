// The daily update check against a real HTTP server on 127.0.0.1, run inside the test process:
// the once-a-day record, the version comparison, bad answers, one check per process, and an
// instance destroyed while the answer is still on its way.

#include "core/UpdateCheck.h"
#include "MessageThread.h"
#include "ProcessorFixture.h"
#include "core/UpdateSetting.h"

#include <cstdlib>
#include <mutex>

using namespace oxlade;
using oxlade::test::setEnv;

namespace
{

/** Runs queued message-thread tasks until none is left. */
void drainMessages()
{
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}

/** Runs queued tasks until done() holds; false if it never does within the limit (a hang guard,
    not a speed requirement). */
bool pumpUntil (const std::function<bool()>& done, int limitMs = 20000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) limitMs;
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        if (!juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }
    return true;
}

/** A version relative to the build's own (the project version): component `part` (0 major,
    1 minor, 2 patch) raised by `by`, the later ones zero. For 1.0.2: (2, 8) gives 1.0.10,
    (1, 1) gives 1.1.0. */
std::string ownVersionPlus (int part, int by)
{
    auto parts = juce::StringArray::fromTokens (updatecheck::ownVersion, ".", "");
    while (parts.size() < 3)
        parts.add ("0");
    parts.set (part, juce::String (parts[part].getIntValue() + by));
    for (int i = part + 1; i < parts.size(); ++i)
        parts.set (i, "0");
    return parts.joinIntoString (".").toStdString();
}

/** An answer naming latest, with url when it is not empty. */
std::string answer (const std::string& latest, const std::string& url = "https://127.0.0.1/")
{
    return R"({"latest": ")" + latest + "\"" + (url.empty() ? "" : R"(, "url": ")" + url + "\"") + "}";
}

/** A one-resource HTTP/1.1 server on 127.0.0.1 and a free port, answering every GET with the
    configured status and body, one connection at a time. */
class LoopbackServer : private juce::Thread
{
public:
    struct Reply
    {
        int status = 200;
        std::string body;
        std::function<void()> beforeBody; // runs on the server thread once the headers and the first body byte went out
    };

    /** Reply options beyond the plain one: more header lines (each ending in "\r\n"), and an
        endless body instead of the reply's (ten bytes every 10 ms, for trickleForMs at most). */
    struct Extras
    {
        std::string headers;
        int trickleForMs = 0;
    };

    LoopbackServer()
        : juce::Thread ("loopback http")
    {
        if (listener.createListener (0, "127.0.0.1"))
        {
            port = listener.getBoundPort();
            startThread();
        }
    }

    ~LoopbackServer() override { stopThread (10000); }

    bool isRunning() const { return port > 0; }
    juce::String url() const { return "http://127.0.0.1:" + juce::String (port) + "/oxlade/version.json"; }
    int requests() const { return requestCount.load(); }
    juce::String lastRequestLine() const
    {
        std::lock_guard<std::mutex> l (lock);
        return requestLine;
    }

    void setReply (Reply r) { setReply (std::move (r), Extras()); }

    void setReply (Reply r, Extras e)
    {
        std::lock_guard<std::mutex> l (lock);
        reply = std::move (r);
        extras = std::move (e);
    }

private:
    void run() override
    {
        while (!threadShouldExit())
        {
            if (listener.waitUntilReady (true, 20) != 1)
                continue;
            std::unique_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());
            if (client != nullptr)
                serve (*client);
        }
    }

    void serve (juce::StreamingSocket& client)
    {
        std::string head;
        char buffer[1024];
        while (head.find ("\r\n\r\n") == std::string::npos)
        {
            if (client.waitUntilReady (true, 5000) != 1)
                return;
            const int n = client.read (buffer, (int) sizeof (buffer), false);
            if (n <= 0)
                return;
            head.append (buffer, (size_t) n);
        }

        Reply r;
        Extras e;
        {
            std::lock_guard<std::mutex> l (lock);
            r = reply;
            e = extras;
            requestLine = juce::String (head.substr (0, head.find ("\r\n")));
        }
        ++requestCount;

        const std::string length = e.trickleForMs > 0 ? "100000000" : std::to_string (r.body.size());
        const std::string header = "HTTP/1.1 " + std::to_string (r.status) + (r.status == 200 ? " OK" : " Error")
                                   + "\r\nContent-Type: application/json\r\nContent-Length: " + length
                                   + "\r\n" + e.headers + "Connection: close\r\n\r\n";
        client.write (header.data(), (int) header.size());
        if (e.trickleForMs > 0)
        {
            const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) e.trickleForMs;
            while (!threadShouldExit() && juce::Time::getMillisecondCounter() < end && client.write ("          ", 10) == 10)
                juce::Thread::sleep (10);
            return;
        }
        size_t sent = 0;
        if (r.beforeBody)
        {
            // The first byte goes out with the headers (the client's connect waits for body
            // data), the rest only after the hook.
            if (!r.body.empty())
                sent = (size_t) juce::jmax (0, client.write (r.body.data(), 1));
            r.beforeBody();
        }
        if (r.body.size() > sent)
            client.write (r.body.data() + sent, (int) (r.body.size() - sent));
        // Let the client read everything before the socket goes away.
        client.waitUntilReady (true, 2000);
    }

    juce::StreamingSocket listener;
    int port = 0;
    std::atomic<int> requestCount{ 0 };
    mutable std::mutex lock;
    Reply reply;
    Extras extras;
    juce::String requestLine;
};

/** Each test gets its own data folder, our server as endpoint, and a process that has not
    checked yet. */
class UpdateCheck : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (server.isRunning());
        previousData = juce::SystemStats::getEnvironmentVariable ("OXLADE_DATA_DIR", {});
        previousUrl = juce::SystemStats::getEnvironmentVariable ("OXLADE_UPDATE_URL", {});
        const auto base = juce::File (previousData).isDirectory() ? juce::File (previousData) : juce::File::getSpecialLocation (juce::File::tempDirectory);
        root = base.getNonexistentChildFile ("update-test", "", false);
        root.createDirectory();
        setEnv ("OXLADE_DATA_DIR", root.getFullPathName());
        setEnv ("OXLADE_UPDATE_URL", server.url());
        setEnv ("NO_PROXY", "127.0.0.1");
        setEnv ("no_proxy", "127.0.0.1");
        previousNoCheck = juce::SystemStats::getEnvironmentVariable ("OXLADE_NO_UPDATE_CHECK", {});
        setEnv ("OXLADE_NO_UPDATE_CHECK", "");
        // A machine with the Debian package installed has the check off unless the user turns it on.
        if (!updatecheck::isEnabled())
        {
            ASSERT_TRUE (updatecheck::setUserChoice (true));
        }
        drainMessages(); // start tasks of instances from earlier tests (all gone) run and do nothing
        updatecheck::resetProcessCheckForTesting();
        ASSERT_EQ (updatecheck::endpoint(), server.url());
    }

    void TearDown() override
    {
        drainMessages();
        setEnv ("OXLADE_DATA_DIR", previousData);
        setEnv ("OXLADE_UPDATE_URL", previousUrl);
        setEnv ("OXLADE_NO_UPDATE_CHECK", previousNoCheck);
        root.deleteRecursively();
    }

    juce::File record() const { return updatecheck::recordFile(); }

    void writeRecordText (const juce::String& text) const
    {
        record().getParentDirectory().createDirectory();
        ASSERT_TRUE (record().replaceWithText (text));
    }

    static juce::String recordWith (juce::Time t) { return "{\"lastCheck\": \"" + updatecheck::formatUtcIso8601 (t) + "\"}"; }

    /** The record's time, or the epoch when it has none. */
    juce::Time recordedTime() const
    {
        const auto parsed = juce::JSON::parse (record().loadFileAsString());
        return juce::Time::fromISO8601 (parsed.getProperty ("lastCheck", {}).toString());
    }

    /** Creates an instance and lets its queued start task run. */
    std::unique_ptr<OxladeEQProcessor> startInstance()
    {
        auto p = std::make_unique<OxladeEQProcessor>();
        drainMessages();
        return p;
    }

    /** Creates an instance, lets its check run to the end and runs any result it posted. */
    std::unique_ptr<OxladeEQProcessor> checkedInstance()
    {
        const int finished = updatecheck::finishedFetchCount();
        auto p = startInstance();
        EXPECT_TRUE (pumpUntil ([finished] { return updatecheck::finishedFetchCount() > finished; }));
        drainMessages();
        return p;
    }

    LoopbackServer server;
    juce::File root;
    juce::String previousData, previousUrl, previousNoCheck;
};
} // namespace

//==============================================================================
TEST (UpdateCheckVersions, NaturalComparisonIgnoringCase)
{
    struct Case
    {
        const char* latest;
        bool newer;
    };
    const Case cases[] = {
        { "1.0.2", false },
        { "1.0.1", false },
        { "1.0.10", true },
        { "1.1.0", true },
        { "2.0.0", true },
        { "1.0.3", true },
        { "0.9.99", false },
        { "1.0.02", false },
        { "", false },
    };
    // Against a given version: the comparison itself (the answers below use the build's own).
    for (const auto& c : cases)
        EXPECT_EQ (updatecheck::isNewerVersion (c.latest, "1.0.2"), c.newer) << c.latest;
    // Only a plain version number is a version: anything else is never newer.
    for (const char* notPlain : { "1.0.2-rc1", "v1.0.2", "1.0.2 ", " 1.0.3", "1.0.3-rc1", "V1.0.3", "1..3", "1.0.3.", "9.x" })
        EXPECT_FALSE (updatecheck::isNewerVersion (notPlain, "1.0.2")) << notPlain;
    EXPECT_TRUE (updatecheck::isNewerVersion ("1.0.2.1", "1.0.2"));
    EXPECT_TRUE (updatecheck::isNewerVersion ("10.0.0", "9.99.99"));
}

TEST (UpdateCheckRecord, UtcTextReadsBackToTheSameMillisecond)
{
    const juce::Time t (juce::int64 (1714555800123)); // 2024-05-01 09:30:00.123 UTC
    EXPECT_EQ (updatecheck::formatUtcIso8601 (t), "2024-05-01T09:30:00.123Z");
    EXPECT_EQ (juce::Time::fromISO8601 (updatecheck::formatUtcIso8601 (t)), t);
}

//==============================================================================
TEST_F (UpdateCheck, RecordAgeDecidesWhetherToAsk)
{
    const auto now = juce::Time::getCurrentTime();
    const auto hour = juce::RelativeTime::hours (1.0);
    struct Case
    {
        const char* what;
        juce::String recordText; // empty: no record file
        bool asks;
    };
    const Case cases[] = {
        { "23 hours old", recordWith (now - juce::RelativeTime::hours (23.0)), false },
        { "an hour in the future", recordWith (now + hour), false },
        { "25 hours old", recordWith (now - juce::RelativeTime::hours (25.0)), true },
        { "no record", {}, true },
        { "not JSON", "lastCheck: yesterday", true },
        { "unparsable time", "{\"lastCheck\": \"yesterday\"}", true },
        { "empty time", "{\"lastCheck\": \"\"}", true },
        { "wrong type", "{\"lastCheck\": 5}", true },
    };
    server.setReply ({ 200, answer (updatecheck::ownVersion), {} });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        updatecheck::resetProcessCheckForTesting();
        record().deleteFile();
        if (c.recordText.isNotEmpty())
            writeRecordText (c.recordText);
        const auto before = record().loadFileAsString();
        const int requests = server.requests();
        const auto started = juce::Time (juce::Time::getCurrentTime().toMilliseconds() / 1000 * 1000);

        const int finished = updatecheck::finishedFetchCount();
        auto p = startInstance();
        // A check that was started is let finish (destroying the instance would cancel it); one
        // that was not started has no thread to wait for.
        if (c.asks)
        {
            EXPECT_TRUE (pumpUntil ([finished] { return updatecheck::finishedFetchCount() > finished; }));
        }
        p.reset();
        EXPECT_EQ (updatecheck::finishedFetchCount() - finished, c.asks ? 1 : 0);

        EXPECT_EQ (server.requests() - requests, c.asks ? 1 : 0);
        if (c.asks)
        {
            EXPECT_EQ (server.lastRequestLine(), "GET /oxlade/version.json HTTP/1.1");
            EXPECT_GE (recordedTime(), started);
        }
        else
        {
            EXPECT_EQ (record().loadFileAsString(), before);
        }
    }
}

TEST_F (UpdateCheck, RecordIsRewrittenBeforeTheAnswerArrives)
{
    writeRecordText (recordWith (juce::Time::getCurrentTime() - juce::RelativeTime::hours (25.0)));
    const auto stale = record().loadFileAsString();
    std::atomic<bool> rewrittenFirst{ false };
    server.setReply ({ 200, answer (ownVersionPlus (1, 1)), [&] {
                          // The rest of the body is held back until the record shows the new attempt.
                          for (int i = 0; i < 2000 && !rewrittenFirst; ++i)
                          {
                              rewrittenFirst = record().loadFileAsString() != stale && record().loadFileAsString().contains ("lastCheck");
                              if (!rewrittenFirst)
                                  juce::Thread::sleep (1);
                          }
                      } });

    auto p = checkedInstance();
    EXPECT_TRUE (rewrittenFirst.load());
    EXPECT_TRUE (p->updateAvailable);
}

TEST_F (UpdateCheck, AnswersAndWhatTheyLeaveBehind)
{
    struct Case
    {
        const char* what;
        int status;
        std::string body;
        bool update;
        std::string latest;
        const char* url;
    };
    // Versions relative to our own, so the table holds whatever the project version is.
    const std::string own = updatecheck::ownVersion, patch8 = ownVersionPlus (2, 8), minor1 = ownVersionPlus (1, 1),
                      minor2 = ownVersionPlus (1, 2);
    const Case cases[] = {
        { "same version", 200, answer (own, "https://127.0.0.1/a"), false, "", "" },
        { "older", 200, answer ("0.0.1", "https://127.0.0.1/a"), false, "", "" },
        { "patch compared as a number", 200, answer (patch8, "https://127.0.0.1/b"), true, patch8, "https://127.0.0.1/b" },
        { "minor step", 200, R"({"latest": ")" + minor1 + R"(", "url": "https://127.0.0.1/c", "notes": [1, 2]})", true, minor1, "https://127.0.0.1/c" },
        { "no url", 200, answer (minor2, ""), true, minor2, "" },
        { "not JSON", 200, "<html>Service moved</html>", false, "", "" },
        { "empty answer", 200, "", false, "", "" },
        { "no latest", 200, R"({"url": "https://127.0.0.1/d"})", false, "", "" },
        { "latest not a string", 200, R"({"latest": 2, "url": "https://127.0.0.1/e"})", false, "", "" },
        { "JSON array", 200, R"(["1.1.0"])", false, "", "" },
        { "error page", 500, R"({"latest": "9.9.9", "url": "https://127.0.0.1/f"})", false, "", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        updatecheck::resetProcessCheckForTesting();
        record().deleteFile();
        server.setReply ({ c.status, c.body, {} });
        const int requests = server.requests();
        const auto started = juce::Time (juce::Time::getCurrentTime().toMilliseconds() / 1000 * 1000);

        auto p = checkedInstance();

        EXPECT_EQ (server.requests() - requests, 1);
        EXPECT_EQ (p->updateAvailable, c.update);
        EXPECT_EQ (p->latestVersion, juce::String (c.latest));
        EXPECT_EQ (p->updateUrl, juce::String (c.url));
        EXPECT_GE (recordedTime(), started); // every attempt is recorded, whatever the answer
    }
}

TEST_F (UpdateCheck, TurnedOffSendsNothing)
{
    struct Case
    {
        const char* what;
        const char* environment; // OXLADE_NO_UPDATE_CHECK
        std::optional<bool> userChoice;
        bool asks;
    };
    const Case cases[] = {
        { "environment", "1", std::nullopt, false },
        { "environment over the user's choice", "yes", true, false },
        { "the user's choice", "", false, false },
        { "environment set to 0, the user's choice on", "0", true, true },
    };
    server.setReply ({ 200, answer (ownVersionPlus (1, 1)), {} });
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        updatecheck::resetProcessCheckForTesting();
        record().deleteFile();
        updatecheck::settingsFile().deleteFile();
        setEnv ("OXLADE_NO_UPDATE_CHECK", c.environment);
        if (c.userChoice.has_value())
        {
            ASSERT_TRUE (updatecheck::setUserChoice (*c.userChoice));
        }
        const int requests = server.requests();
        const int finished = updatecheck::finishedFetchCount();

        // A check that was started is let finish (destroying the instance would cancel it).
        auto p = startInstance();
        if (c.asks)
        {
            EXPECT_TRUE (pumpUntil ([finished] { return updatecheck::finishedFetchCount() > finished; }));
        }
        p.reset();

        EXPECT_EQ (updatecheck::finishedFetchCount() - finished, c.asks ? 1 : 0);
        EXPECT_EQ (server.requests() - requests, c.asks ? 1 : 0);
        EXPECT_EQ (record().existsAsFile(), c.asks);
    }
}

TEST_F (UpdateCheck, PackageDefaultYieldsToTheUserAndTheEnvironment)
{
    struct Case
    {
        const char* what;
        const char* packageFile; // nullptr: none
        std::optional<bool> userChoice;
        const char* environment;
        bool enabled;
    };
    const Case cases[] = {
        { "no package file", nullptr, std::nullopt, "", true },
        { "package says off", "off\n", std::nullopt, "", false },
        { "comment before off", "# The package manager updates Oxlade.\n\n  OFF  \n", std::nullopt, "", false },
        { "package says on", "on\n", std::nullopt, "", true },
        { "user turned it on", "off\n", true, "", true },
        { "user turned it off", nullptr, false, "", false },
        { "environment over the user", nullptr, true, "1", false },
    };
    const auto packageFile = root.getChildFile ("package-default");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        packageFile.deleteFile();
        if (c.packageFile != nullptr)
        {
            ASSERT_TRUE (packageFile.replaceWithText (c.packageFile));
        }
        updatecheck::settingsFile().deleteFile();
        if (c.userChoice.has_value())
        {
            ASSERT_TRUE (updatecheck::setUserChoice (*c.userChoice));
        }
        setEnv ("OXLADE_NO_UPDATE_CHECK", c.environment);
        EXPECT_EQ (updatecheck::isEnabled (packageFile), c.enabled);
    }

    // The choice is kept beside whatever else the settings hold.
    ASSERT_TRUE (updatecheck::settingsFile().replaceWithText (R"({"other": 3})"));
    ASSERT_TRUE (updatecheck::setUserChoice (false));
    const auto kept = juce::JSON::parse (updatecheck::settingsFile().loadFileAsString());
    EXPECT_EQ ((int) kept.getProperty ("other", 0), 3);
    EXPECT_EQ (updatecheck::userChoice(), std::optional<bool> (false));
}

TEST_F (UpdateCheck, NoServerStillRecordsTheAttempt)
{
    // A port nobody listens on: the connection is refused at once.
    juce::StreamingSocket probe;
    ASSERT_TRUE (probe.createListener (0, "127.0.0.1"));
    const int port = probe.getBoundPort();
    probe.close();
    setEnv ("OXLADE_UPDATE_URL", "http://127.0.0.1:" + juce::String (port) + "/oxlade/version.json");

    auto p = checkedInstance();
    EXPECT_FALSE (p->updateAvailable);
    EXPECT_TRUE (record().existsAsFile());
    EXPECT_GT (recordedTime(), juce::Time());
}

TEST_F (UpdateCheck, OneRequestPerProcess)
{
    server.setReply ({ 200, answer (ownVersionPlus (1, 1)), {} });
    const int finished = updatecheck::finishedFetchCount();

    auto first = std::make_unique<OxladeEQProcessor>();
    auto second = std::make_unique<OxladeEQProcessor>();
    drainMessages();
    ASSERT_TRUE (pumpUntil ([finished] { return updatecheck::finishedFetchCount() > finished; }));
    drainMessages();

    EXPECT_EQ (server.requests(), 1);
    EXPECT_TRUE (first->updateAvailable);
    EXPECT_FALSE (second->updateAvailable); // later instances do not learn the first one's result

    // Even with the record gone, a later instance of this process does not ask again.
    record().deleteFile();
    auto third = startInstance();
    third.reset();
    second.reset();
    first.reset();
    EXPECT_EQ (server.requests(), 1);
    EXPECT_FALSE (record().exists());
}

TEST_F (UpdateCheck, DestroyedWhileTheAnswerIsOnItsWay)
{
    std::atomic<bool> requested{ false };
    server.setReply ({ 200, answer (ownVersionPlus (1, 1)), [&] {
                          requested = true;
                          juce::Thread::sleep (1000); // slow answer, well inside the stall limit
                      } });
    const int finished = updatecheck::finishedFetchCount();

    auto p = startInstance();
    ASSERT_TRUE (pumpUntil ([&] { return requested.load(); }));
    p.reset(); // waits for the fetch thread, which finds the instance gone

    EXPECT_EQ (updatecheck::finishedFetchCount(), finished + 1);
    drainMessages(); // a result task, had one been posted, must not touch the freed instance
    EXPECT_EQ (server.requests(), 1);
}

// Instances destroyed on a host thread at each moment of their check while the message loop runs
// on a thread of its own: with the start task still queued, with the fetch running, and with the
// result task queued. Each moment is brought about, not waited for: the message thread is held
// by a task of the test, the server holds the answer, and the counters confirm where the check
// stood. No task may act on an instance once its destructor has begun. Run under
// ThreadSanitizer by the test command.
TEST_F (UpdateCheck, DestroyedOnAHostThreadAtEachMomentOfTheCheck)
{
    oxlade::test::ScopedMessageThread loop;

    /** Holds the message thread in a task of its own until release() (once it has started). */
    struct Hold
    {
        std::shared_ptr<std::atomic<int>> stage = std::make_shared<std::atomic<int>> (0); // 1 holding, 2 released
        Hold()
        {
            juce::MessageManager::callAsync ([s = stage] {
                s->store (1);
                while (s->load() != 2)
                    std::this_thread::yield();
            });
            while (stage->load() != 1)
                std::this_thread::yield();
        }
        void release() { stage->store (2); }
    };

    // 1. The start task is queued behind the held message thread when the instance goes.
    {
        updatecheck::resetProcessCheckForTesting();
        record().deleteFile();
        const int requests = server.requests();
        Hold hold;
        auto p = std::make_unique<OxladeEQProcessor>();
        p.reset();
        hold.release();
        loop.sync();
        EXPECT_EQ (server.requests(), requests) << "a start task ran for a destroyed instance";
    }

    // 2. The fetch is running: the server has the request and holds the answer until the
    //    instance is being destroyed (the destructor waits for the fetch, which then finds it
    //    gone; the server's 20 ms after the call only make sure the destructor is under way).
    {
        updatecheck::resetProcessCheckForTesting();
        record().deleteFile();
        std::atomic<bool> requested{ false }, destroying{ false };
        server.setReply ({ 200, R"({"latest": "9.0.0", "url": "https://example.invalid/"})", [&] {
                              requested = true;
                              while (!destroying.load())
                                  std::this_thread::yield();
                              // The destructor has been called by now; it is waiting for the fetch.
                              std::this_thread::sleep_for (std::chrono::milliseconds (20));
                          } });
        const int finished = updatecheck::finishedFetchCount();
        auto p = std::make_unique<OxladeEQProcessor>();
        while (!requested.load())
            std::this_thread::yield();
        EXPECT_EQ (updatecheck::finishedFetchCount(), finished) << "the fetch must still be running";
        destroying = true;
        p.reset();
        loop.sync();
        EXPECT_EQ (updatecheck::finishedFetchCount(), finished + 1);
    }

    // 3. The fetch has finished and its result task is queued behind the held message thread.
    {
        updatecheck::resetProcessCheckForTesting();
        record().deleteFile();
        server.setReply ({ 200, R"({"latest": "9.0.0", "url": "https://example.invalid/"})", {} });
        const int finished = updatecheck::finishedFetchCount();
        auto p = std::make_unique<OxladeEQProcessor>();
        loop.sync(); // the start task has run: the fetch is on its way
        Hold hold;
        while (updatecheck::finishedFetchCount() == finished)
            std::this_thread::yield();
        p.reset();
        hold.release();
        loop.sync(); // the queued result task runs now, for an instance that is gone
    }
    EXPECT_GE (server.requests(), 2);
}

//==============================================================================
// Hostile answers: the download address, the size and the time an answer may take, redirects.
TEST (UpdateCheckAddresses, RedirectsAndDownloadAddresses)
{
    struct Redirect
    {
        const char* from;
        const char* to;
        bool allowed;
    };
    const Redirect redirects[] = {
        { "https://harlund.audio/a", "https://cdn.harlund.audio/b", true },
        { "https://harlund.audio/a", "http://harlund.audio/b", false },
        { "https://harlund.audio/a", "file:///etc/passwd", false },
        { "http://127.0.0.1:8000/a", "http://127.0.0.1:8000/b", true },
        { "http://127.0.0.1:8000/a", "https://127.0.0.1/b", true },
        { "https://harlund.audio/a", "ftp://harlund.audio/b", false },
    };
    for (const auto& r : redirects)
        EXPECT_EQ (updatecheck::isAllowedRedirect (r.from, r.to), r.allowed) << r.from << " -> " << r.to;

    const juce::String endpoint (updatecheck::defaultEndpoint);
    struct Download
    {
        const char* url;
        bool accepted;
    };
    const Download downloads[] = {
        { "", true },
        { "https://harlund.audio/oxlade/download", true },
        { "https://HARLUND.audio:443/oxlade", true },
        { "http://harlund.audio/oxlade", false },
        { "file:///etc/passwd", false },
        { "https://harlund.audio.evil.example/", false },
        { "https://evil.example/harlund.audio", false },
        { "https://user@harlund.audio/", false },
        { "https://evil.example\\@harlund.audio/", false },
        { "javascript:alert(1)", false },
    };
    for (const auto& d : downloads)
        EXPECT_EQ (updatecheck::isAcceptedDownloadUrl (d.url, endpoint), d.accepted) << d.url;
}

TEST_F (UpdateCheck, FileOrForeignDownloadAddressShowsNoUpdate)
{
    const auto newer = ownVersionPlus (1, 1);
    for (const char* url : { "file:///etc/passwd", "https://evil.example/oxlade", "http://127.0.0.1/oxlade" })
    {
        SCOPED_TRACE (url);
        updatecheck::resetProcessCheckForTesting();
        record().deleteFile();
        server.setReply ({ 200, answer (newer, url), {} });
        auto p = checkedInstance();
        EXPECT_FALSE (p->updateAvailable);
        EXPECT_TRUE (p->updateUrl.isEmpty());
    }
    // The same answer with an address on the endpoint's own host is shown.
    updatecheck::resetProcessCheckForTesting();
    record().deleteFile();
    server.setReply ({ 200, answer (newer, "https://127.0.0.1/oxlade"), {} });
    auto p = checkedInstance();
    EXPECT_TRUE (p->updateAvailable);
}

TEST_F (UpdateCheck, AnswerLongerThanTheLimitIsNoAnswer)
{
    server.setReply ({ 200, answer (ownVersionPlus (1, 1)) + std::string ((size_t) updatecheck::maxAnswerBytes, ' '), {} });
    auto p = checkedInstance();
    EXPECT_FALSE (p->updateAvailable);
}

TEST_F (UpdateCheck, RedirectToAnotherKindOfAddressIsNotFollowed)
{
    // Answered with a redirect to a local file holding a newer version: never read.
    const auto file = root.getChildFile ("version.json");
    ASSERT_TRUE (file.replaceWithText (answer (ownVersionPlus (1, 1))));
    server.setReply ({ 302, "", {} }, { "Location: file://" + file.getFullPathName().toStdString() + "\r\n", 0 });
    auto p = checkedInstance();
    EXPECT_FALSE (p->updateAvailable);
    EXPECT_EQ (server.requests(), 1);
}

TEST_F (UpdateCheck, EndlessTrickleEndsAtTheDeadline)
{
    // A reply that never ends, 1 KB/s: the check gives up at its deadline (shortened here).
    updatecheck::setFetchDeadlineForTesting (1500);
    server.setReply ({ 200, "", {} }, { "", 15000 });
    const auto start = juce::Time::getMillisecondCounter();
    auto p = checkedInstance();
    const auto took = juce::Time::getMillisecondCounter() - start;
    updatecheck::setFetchDeadlineForTesting (updatecheck::fetchDeadlineMs);
    EXPECT_FALSE (p->updateAvailable);
    EXPECT_LT (took, 6000u);
}

TEST_F (UpdateCheck, DestroyingAnInstanceDoesNotWaitForATrickle)
{
    server.setReply ({ 200, "", {} }, { "", 15000 });
    const int before = server.requests();
    auto p = startInstance();
    ASSERT_TRUE (pumpUntil ([&] { return server.requests() > before; }));
    juce::Thread::sleep (200); // the body is on its way
    const auto start = juce::Time::getMillisecondCounter();
    p.reset();
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 1000u);
}
