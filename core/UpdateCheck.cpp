// Update check: once per process and at most once a day, on a background thread.

#include "core/UpdateCheck.h"
#include "core/OxladeEQProcessor.h"
#include "core/UpdateSetting.h"

#include <ctime>
#include <nlohmann/json.hpp>
#include <system_error>

namespace oxlade
{
namespace updatecheck
{
    namespace
    {
        // Set by the first claimProcessCheck() only; exchange() makes exactly one caller see the
        // old false, even when instances start at once on several threads.
        std::atomic<bool> processCheckStarted{ false };
        // Incremented by the thread's lambda only after fetch() has returned, so any posted result
        // is already queued when the count moves.
        std::atomic<int> finishedFetches{ 0 };
        // Read once at the start of each fetch; atomic because a test may set it while another
        // thread starts a check.
        std::atomic<int> deadlineMs{ fetchDeadlineMs };

        // Text before the first colon, lower-cased. With no colon the whole address comes back,
        // e.g. "example.org/x", which then matches neither "http" nor "https".
        juce::String schemeOf (const juce::String& address)
        {
            return address.upToFirstOccurrenceOf (":", false, false).toLowerCase();
        }
    } // namespace

    juce::String endpoint()
    {
        // An unset variable and one set to an empty string both fall back to the default.
        const auto overrideUrl = juce::SystemStats::getEnvironmentVariable ("OXLADE_UPDATE_URL", {});
        return overrideUrl.isNotEmpty() ? overrideUrl : juce::String (defaultEndpoint);
    }

    juce::File recordFile()
    {
        return OxladeEQProcessor::applicationDataRoot().getChildFile ("Harlund").getChildFile ("Oxlade").getChildFile ("update_check.json");
    }

    bool isCheckDue (const juce::File& record, juce::Time now)
    {
        if (!record.existsAsFile())
            return true;
        // Parsing with exceptions off: a malformed file yields a discarded value instead of
        // throwing, so any damaged record simply allows the check.
        const auto parsed = nlohmann::json::parse (record.loadFileAsString().toStdString(), nullptr, false);
        if (parsed.is_discarded() || !parsed.is_object())
            return true;
        const auto it = parsed.find ("lastCheck");
        if (it == parsed.end() || !it->is_string())
            return true;
        const auto text = juce::String::fromUTF8 (it->get_ref<const std::string&>().c_str());
        if (text.isEmpty())
            return true;
        // An unparsable time reads as the epoch, which is long ago: the check runs.
        const auto last = juce::Time::fromISO8601 (text);
        // A lastCheck 23 hours ago gives 82,800,000 ms, below the 86,400,000 interval, so no
        // check; a time in the future gives a negative difference and also blocks it.
        return (now - last).inMilliseconds() >= checkIntervalMs;
    }

    juce::String formatUtcIso8601 (juce::Time t)
    {
        const auto ms = t.toMilliseconds();
        // Rounds toward minus infinity so the milliseconds stay in 0..999: ms = -1500 gives
        // seconds = (-2499) / 1000 = -2 and millis = -1500 + 2000 = 500.
        const auto seconds = (std::time_t) (ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
        const auto millis = (int) (ms - (juce::int64) seconds * 1000);
        std::tm utc{};
#if JUCE_WINDOWS
        // The reentrant forms fill the caller's tm, so threads formatting at once do not share a
        // static buffer.
        gmtime_s (&utc, &seconds);
#else
        gmtime_r (&seconds, &utc);
#endif
        return juce::String::formatted ("%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
    }

    bool writeRecord (const juce::File& record, juce::Time now)
    {
        // A failure here is not reported on its own; replaceWithText then fails and returns false.
        record.getParentDirectory().createDirectory();
        // The var takes a reference-counted hold on the object, so it is freed when the var goes
        // away.
        auto* object = new juce::DynamicObject();
        object->setProperty ("lastCheck", formatUtcIso8601 (now));
        return record.replaceWithText (juce::JSON::toString (juce::var (object)));
    }

    std::optional<Answer> parseAnswer (const juce::String& text)
    {
        const auto parsed = nlohmann::json::parse (text.toStdString(), nullptr, false);
        if (parsed.is_discarded() || !parsed.is_object())
            return std::nullopt;
        Answer answer;
        // Each key is optional and leaves its field empty when absent, but one present with a
        // non-string type rejects the whole answer: {"latest": 2} gives nothing, {"latest": "1.2"}
        // gives an empty url.
        for (auto [key, field] : { std::pair<const char*, juce::String*>{ "latest", &answer.latest }, { "url", &answer.url } })
        {
            const auto it = parsed.find (key);
            if (it == parsed.end())
                continue;
            if (!it->is_string())
                return std::nullopt;
            *field = juce::String::fromUTF8 (it->get_ref<const std::string&>().c_str());
        }
        return answer;
    }

    bool isPlainVersion (const juce::String& text)
    {
        // The 64-character cap bounds the token splitting and comparisons in isNewerVersion.
        if (text.isEmpty() || text.length() > 64 || !text.containsOnly ("0123456789."))
            return false;
        return !text.startsWithChar ('.') && !text.endsWithChar ('.') && !text.contains ("..");
    }

    bool isNewerVersion (const juce::String& latest, const juce::String& own)
    {
        if (!isPlainVersion (latest) || !isPlainVersion (own))
            return false;
        // Components past the end of the shorter list read as empty strings, so "1.0" against
        // "1.0.0" compares "" with "0", both empty after trimming, and is not newer.
        const auto a = juce::StringArray::fromTokens (latest, ".", ""), b = juce::StringArray::fromTokens (own, ".", "");
        for (int i = 0; i < juce::jmax (a.size(), b.size()); ++i)
        {
            // Leading zeros are dropped; a longer run of digits is the larger number.
            const auto x = a[i].trimCharactersAtStart ("0"), y = b[i].trimCharactersAtStart ("0");
            // "10" against "2": length 2 beats 1, so "1.0.10" is newer than "1.0.2" without
            // converting to numbers, and no digit run can overflow.
            if (x.length() != y.length())
                return x.length() > y.length();
            // Same length and digits only, so the character comparison orders them as numbers.
            if (const int c = x.compare (y); c != 0)
                return c > 0;
        }
        return false;
    }

    juce::String hostOf (const juce::String& address)
    {
        const auto scheme = schemeOf (address);
        // The scheme must be followed directly by "://"; "https:x" and "mailto:..." give no host.
        if ((scheme != "http" && scheme != "https") || !address.substring (scheme.length()).startsWith ("://"))
            return {};
        const auto rest = address.substring (scheme.length() + 3);
        // The authority ends at the first '/', '?' or '#', whichever comes first in the text.
        const auto authority = rest.upToFirstOccurrenceOf ("/", false, false).upToFirstOccurrenceOf ("?", false, false).upToFirstOccurrenceOf ("#", false, false);
        // A trailing port is cut at the last colon: "Example.org:8443" gives "example.org". A
        // bracketed authority is kept whole and then fails the character test below.
        const auto host = authority.upToLastOccurrenceOf (":", false, false).isNotEmpty() && !authority.startsWithChar ('[')
                              ? authority.upToLastOccurrenceOf (":", false, false)
                              : authority;
        // Any character outside letters, digits, dots and hyphens, such as '@' of a user name, '%'
        // or '[', yields no host.
        if (host.isEmpty() || !host.toLowerCase().containsOnly ("abcdefghijklmnopqrstuvwxyz0123456789.-"))
            return {};
        return host.toLowerCase();
    }

    bool isAllowedRedirect (const juce::String& from, const juce::String& to)
    {
        const auto a = schemeOf (from), b = schemeOf (to);
        if (hostOf (to).isEmpty())
            return false;
        // https may be reached from either scheme; http only from http, so a chain that has
        // reached https never steps back down.
        return b == "https" || (b == "http" && a == "http");
    }

    bool isAcceptedDownloadUrl (const juce::String& url, const juce::String& endpointAddress)
    {
        if (url.isEmpty())
            return true;
        // Whitespace, backslashes and quotes are refused as well, since the address is later shown
        // and opened.
        if (schemeOf (url) != "https" || url.containsAnyOf (" \t\r\n\\\""))
            return false;
        const auto host = hostOf (url);
        return host.isNotEmpty() && host == hostOf (endpointAddress);
    }

    void FetchControl::cancel()
    {
        // The same lock guards the stream pointer in fetch(), which clears it before destroying
        // the stream, so cancel() never reaches a destroyed stream.
        const std::lock_guard<std::mutex> l (lock);
        cancelled = true;
        if (stream != nullptr)
            stream->cancel();
    }

    namespace
    {
        /** The checks under way, by the instance that started them (one per process at most). */
        struct RunningFetches
        {
            std::mutex lock;
            // The owner pointer is only compared, never dereferenced; entries leave the list only
            // through cancelFetchesOf().
            std::vector<std::pair<const InstanceLifetime*, std::shared_ptr<FetchControl>>> entries;
        };

        RunningFetches& runningFetches()
        {
            static RunningFetches fetches;
            return fetches;
        }

        std::shared_ptr<FetchControl> registerFetch (const InstanceLifetime& owner)
        {
            auto control = std::make_shared<FetchControl>();
            auto& running = runningFetches();
            const std::lock_guard<std::mutex> l (running.lock);
            // Registered before the thread is created, so a destructor calling cancelFetchesOf()
            // finds the entry even if the thread has not run yet.
            running.entries.emplace_back (&owner, control);
            return control;
        }
    } // namespace

    void cancelFetchesOf (const InstanceLifetime& owner)
    {
        auto& running = runningFetches();
        const std::lock_guard<std::mutex> l (running.lock);
        for (auto it = running.entries.begin(); it != running.entries.end();)
        {
            if (it->first == &owner)
            {
                it->second->cancel();
                // erase() returns the following element, so the loop continues without skipping or
                // reusing a dead iterator.
                it = running.entries.erase (it);
            }
            else
                ++it;
        }
    }

    void setFetchDeadlineForTesting (int milliseconds) noexcept
    {
        deadlineMs.store (milliseconds);
    }

    bool claimProcessCheck() noexcept
    {
        return !processCheckStarted.exchange (true);
    }

    void resetProcessCheckForTesting() noexcept
    {
        processCheckStarted.store (false);
    }

    int finishedFetchCount() noexcept
    {
        return finishedFetches.load();
    }

    namespace
    {
        /** The background part: ask, record the attempt, read, compare, and hand a newer version
            to the message thread. Touches the processor only inside the posted task, and only
            while its alive flag is still set. */
        void fetch (OxladeEQProcessor* processor, std::shared_ptr<InstanceLifetime> alive, std::shared_ptr<FetchControl> control, juce::File record, juce::String address)
        {
            try
            {
                const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, deadlineMs.load());
                const auto endpointAddress = address;
                // The unsigned difference read as signed stays correct across counter wrap-around:
                // a deadline of 5 just after wrapping and a counter of 0xFFFFFFF0 give -21, not
                // yet past.
                auto pastDeadline = [deadline] { return (juce::int32) (juce::Time::getMillisecondCounter() - deadline) >= 0; };

                // Redirects are followed here, not by the network layer, so none leads from https
                // down to http or to another kind of address.
                std::unique_ptr<juce::WebInputStream> stream;
                int status = 0;
                bool connected = false;
                // At most four requests: the first plus three redirects; a redirect answer on the
                // last hop leaves a 3xx status, which is then not usable.
                for (int hop = 0; hop < 4; ++hop)
                {
                    auto next = std::make_unique<juce::WebInputStream> (juce::URL (address), false);
                    next->withConnectionTimeout (3000).withNumRedirectsToFollow (0);
                    {
                        const std::lock_guard<std::mutex> l (control->lock);
                        // A cancel before this hop connects ends the loop; the stream kept is the
                        // previous hop's, or none.
                        if (control->cancelled)
                            break;
                        control->stream = next.get();
                    }
                    stream = std::move (next);
                    connected = stream->connect (nullptr);
                    status = stream->getStatusCode();
                    if (!connected || status < 300 || status > 399 || hop == 3 || pastDeadline())
                        break;
                    const auto location = stream->getResponseHeaders().getValue ("Location", {}).trim();
                    // An absolute address, or a path on the same server.
                    auto target = location;
                    if (!location.contains ("://") && location.startsWithChar ('/') && !location.startsWith ("//"))
                        target = address.upToFirstOccurrenceOf ("://", true, false)
                                 + address.fromFirstOccurrenceOf ("://", false, false).upToFirstOccurrenceOf ("/", false, false) + location;
                    if (!isAllowedRedirect (address, target))
                    {
                        juce::Logger::writeToLog ("Oxlade update check: redirect to \"" + target + "\" not followed");
                        connected = false;
                        break;
                    }
                    // The next hop is judged against this new address, so the https-to-http rule
                    // applies at every step of the chain.
                    address = target;
                }

                // Every attempt counts, answered or not: a failed one also waits a day.
                writeRecord (record, juce::Time::getCurrentTime());

                // An error page is not an answer.
                const bool usable = stream != nullptr && connected && alive->isAlive() && status >= 200 && status <= 299;
                juce::MemoryBlock body;
                bool complete = false;
                if (usable)
                {
                    char chunk[256];
                    // The size is checked before each read, so the body can pass maxAnswerBytes by
                    // under one chunk; the check after the loop rejects that.
                    while (!pastDeadline() && alive->isAlive() && (int) body.getSize() <= maxAnswerBytes)
                    {
                        const int n = stream->read (chunk, (int) sizeof (chunk));
                        if (n <= 0)
                        {
                            // Only a stream that ended cleanly counts; stopping at the deadline,
                            // on cancel or on an error leaves complete false and nothing is used.
                            complete = stream->isExhausted() && !stream->isError();
                            break;
                        }
                        body.append (chunk, (size_t) n);
                    }
                }
                {
                    const std::lock_guard<std::mutex> l (control->lock);
                    // Cleared under the lock before reset() destroys the stream, so a concurrent
                    // cancel() sees null rather than a freed stream.
                    control->stream = nullptr;
                }
                stream.reset();
                if (!complete || body.isEmpty() || (int) body.getSize() > maxAnswerBytes || !alive->isAlive())
                    return;

                const auto answer = parseAnswer (body.toString());
                if (!answer.has_value() || answer->latest.isEmpty())
                    return;
                if (!isNewerVersion (answer->latest) || !alive->isAlive())
                    return;
                if (!isAcceptedDownloadUrl (answer->url, endpointAddress))
                {
                    juce::Logger::writeToLog ("Oxlade update check: download address \"" + answer->url + "\" ignored (not https on " + hostOf (endpointAddress) + ")");
                    return;
                }

                juce::MessageManager::callAsync ([processor, alive, latest = answer->latest, url = answer->url] {
                    // Checked again on the message thread, because the instance may be destroyed
                    // between the post and its run.
                    alive->runIfAlive ([&] {
                        processor->latestVersion = latest;
                        processor->updateUrl = url;
                        processor->updateAvailable = true;
                    });
                });
            }
            catch (...)
            {
                // No exception leaves the thread; the attempt is still recorded so the next check
                // waits the interval.
                try
                {
                    writeRecord (record, juce::Time::getCurrentTime());
                }
                catch (...)
                {
                }
            }
        }
    } // namespace
} // namespace updatecheck

void OxladeEQProcessor::startUpdateCheck()
{
    // Turned off (environment, the user, or the package's default): nothing is sent.
    if (!updatecheck::isEnabled())
        return;
    // Claimed before the record is read, so the process asks at most once even when the record
    // says the check is not due.
    if (!updatecheck::claimProcessCheck())
        return;

    const auto record = updatecheck::recordFile();
    if (!updatecheck::isCheckDue (record, juce::Time::getCurrentTime()))
        return;

    try
    {
        backgroundThreads.emplace_back ([processor = this, alive = lifetime, control = updatecheck::registerFetch (*lifetime), record, address = updatecheck::endpoint()] {
            updatecheck::fetch (processor, alive, control, record, address);
            // Counts every finished thread, whatever the outcome, after any posted result.
            ++updatecheck::finishedFetches;
        });
    }
    catch (const std::system_error&)
    {
        // No thread to be had: no check this time, like any other failed attempt.
    }
}
} // namespace oxlade
