// States, presets and A/B slots made elsewhere, possibly to do harm: documents that try to get
// past the depth limit, values that are not numbers or lie far outside their range, slots of a
// foreign type, duplicate and unknown entries, and files that are devices or FIFOs.

#include "MessageThread.h"
#include "ProcessorFixture.h"
#include "core/PresetFiles.h"
#include "core/StateSanitise.h"

#include <csignal>
#include <fcntl.h>
#include <future>
#include <limits>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace oxlade;
using namespace oxlade::test;

namespace
{
juce::MemoryBlock wrap (const juce::String& text)
{
    juce::MemoryBlock m;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (text), m);
    return m;
}

/** copyXmlToBinary's layout for any text, parsable or not. */
juce::MemoryBlock wrapRaw (const juce::String& text)
{
    juce::MemoryBlock m;
    juce::MemoryOutputStream out (m, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) text.getNumBytesAsUTF8() + 1);
    out.write (text.toRawUTF8(), text.getNumBytesAsUTF8() + 1);
    return m;
}

juce::MemoryBlock saveState (OxladeEQProcessor& p)
{
    juce::MemoryBlock m;
    p.getStateInformation (m);
    return m;
}

juce::String savedText (OxladeEQProcessor& p)
{
    const auto m = saveState (p);
    return juce::AudioProcessor::getXmlFromBinary (m.getData(), (int) m.getSize())->toString();
}

float realDefault (juce::RangedAudioParameter& r)
{
    return r.convertFrom0to1 (r.getDefaultValue());
}

juce::String stateWith (const juce::String& entries, const juce::String& rootAttributes = "clipperV2=\"1\"")
{
    return "<Parameters " + rootAttributes + ">" + entries + "</Parameters>";
}

/** A document that opens `levels` elements inside a root whose attribute is full of "/>". */
juce::String deepDocument (int levels)
{
    juce::String text ("<Parameters clipperV2=\"1\" note=\"");
    for (int i = 0; i < levels; ++i)
        text << "/>";
    text << "\">";
    for (int i = 0; i < levels; ++i)
        text << "<x>";
    for (int i = 0; i < levels; ++i)
        text << "</x>";
    return text + "</Parameters>";
}

/** Runs fn on a thread with a 512 KB stack (some hosts load states on such threads). */
void onSmallStack (std::function<void()> fn)
{
    struct Runner : juce::Thread
    {
        std::function<void()> f;
        explicit Runner (std::function<void()> fn)
            : juce::Thread ("small stack", 512 * 1024)
            , f (std::move (fn))
        {
        }
        void run() override { f(); }
    } runner (std::move (fn));
    ASSERT_TRUE (runner.startThread());
    ASSERT_TRUE (runner.waitForThreadToExit (60000));
}
} // namespace

TEST (HostileInput, DepthTricksAreRefusedOnASmallStack)
{
    ScopedDataRoot data;
    ProcessorHarness h;
    h.set ("lfGain", 4.0f);
    const auto before = saveState (*h.processor);
    const auto presetFile = data.root.getChildFile ("deep.hlpd");
    ASSERT_TRUE (presetFile.replaceWithText (deepDocument (20000)));
    const auto state = wrapRaw (deepDocument (20000));

    bool restored = true, loaded = true;
    onSmallStack ([&] {
        restored = h.processor->restoreState (state.getData(), (int) state.getSize());
        loaded = h.processor->loadPresetFile (presetFile, false);
    });
    EXPECT_FALSE (restored);
    EXPECT_FALSE (loaded);
    EXPECT_TRUE (saveState (*h.processor) == before);

    // Markup inside quotes, comments and CDATA does not count; real nesting of our own depth does.
    juce::String nested;
    for (int i = 0; i < 60; ++i)
        nested << "<x a=\"&lt;y&gt;\">";
    for (int i = 0; i < 60; ++i)
        nested << "</x>";
    const auto fine = wrapRaw (stateWith ("<!-- <a><b><c> --><![CDATA[<d><e>]]><PARAM id=\"lfGain\" value=\"2\" note=\"<<<\"/>" + nested));
    EXPECT_TRUE (h.processor->restoreState (fine.getData(), (int) fine.getSize()));
    EXPECT_FLOAT_EQ (h.get ("lfGain"), 2.0f);
}

TEST (HostileInput, NotANumberGivesTheDefaultAndExtremesAreClamped)
{
    // Every parameter, in a state and in a preset, with each kind of bad number.
    ScopedDataRoot data;
    ProcessorHarness h;
    juce::String nanEntries, hugeEntries, tinyEntries;
    for (auto* base : h.processor->getParameters())
        if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (base); r != nullptr && r->getParameterID() != "presetAB")
        {
            const auto id = r->getParameterID();
            nanEntries << "<PARAM id=\"" << id << "\" value=\"nan\"/>";
            hugeEntries << "<PARAM id=\"" << id << "\" value=\"1e30\"/>";
            tinyEntries << "<PARAM id=\"" << id << "\" value=\"-1e30\"/>";
        }
    struct Case
    {
        const char* what;
        juce::String entries;
        int expect; // 0 default, 1 range end, -1 range start
    };
    const Case cases[] = { { "nan", nanEntries, 0 }, { "1e30", hugeEntries, 1 }, { "-1e30", tinyEntries, -1 } };
    for (const auto& c : cases)
        for (const bool viaPreset : { false, true })
        {
            SCOPED_TRACE (juce::String (c.what) + (viaPreset ? " preset" : " state"));
            h.processor->loadFactoryDefault();
            h.set ("lfGain", 3.0f);
            if (viaPreset)
            {
                const auto f = data.root.getChildFile ("bad.hlpd");
                ASSERT_TRUE (f.replaceWithText (stateWith (c.entries)));
                ASSERT_TRUE (h.processor->loadPresetFile (f, false));
            }
            else
            {
                const auto m = wrap (stateWith (c.entries));
                ASSERT_TRUE (h.processor->restoreState (m.getData(), (int) m.getSize()));
            }
            for (auto* base : h.processor->getParameters())
                if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (base); r != nullptr && r->getParameterID() != "presetAB")
                {
                    if (viaPreset && (r->getParameterID() == "oversample" || r->getParameterID() == "bypass"))
                        continue; // left alone by a preset load
                    const auto& range = r->getNormalisableRange();
                    const float expected = c.expect == 0 ? realDefault (*r) : (c.expect > 0 ? range.end : range.start);
                    EXPECT_FLOAT_EQ (h.get (r->getParameterID().toRawUTF8()), expected) << r->getParameterID();
                }
            EXPECT_FALSE (savedText (*h.processor).containsIgnoreCase ("nan"));
            EXPECT_FALSE (savedText (*h.processor).containsIgnoreCase ("inf"));
        }

    // A NaN trim no longer silences the output.
    ProcessorHarness fresh;
    const auto m = wrap (stateWith ("<PARAM id=\"inputTrim\" value=\"nan\"/><PARAM id=\"outputTrim\" value=\"nan\"/>"));
    ASSERT_TRUE (fresh.processor->restoreState (m.getData(), (int) m.getSize()));
    fresh.prepare (48000.0, 256);
    fresh.settle();
    auto x = makeSine (2, 48000, 1000.0, 48000.0, 0.25f);
    fresh.process (x);
    EXPECT_GT (x.getMagnitude (0, 24000, 24000), 0.1f);
}

TEST (HostileInput, CalibrationOffsetStaysWithinTheMeasurementsRange)
{
    // The measurement writes at most 24 dB either way; a state can say anything.
    struct Case
    {
        const char* stored;
        float expected;
    };
    const Case cases[] = { { "100", 24.0f }, { "-100", -24.0f }, { "nan", 0.0f }, { "7.5", 7.5f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        ProcessorHarness h;
        const auto m = wrap (stateWith ("<PARAM id=\"refCal\" value=\"1\"/><PARAM id=\"clipper\" value=\"0\"/>",
                                        juce::String ("clipperV2=\"1\" refCalInDb=\"") + c.stored + "\""));
        ASSERT_TRUE (h.processor->restoreState (m.getData(), (int) m.getSize()));
        EXPECT_FLOAT_EQ (h.processor->refCalInDb.load(), c.expected);

        // The output follows: a -40 dBFS tone comes out no louder than -40 + 24 dB (and a bit).
        h.prepare (48000.0, 256);
        h.settle();
        auto x = makeSine (2, 48000, 1000.0, 48000.0, 0.01f);
        h.process (x);
        const float peak = x.getMagnitude (0, 24000, 24000);
        EXPECT_LT (juce::Decibels::gainToDecibels (peak), -40.0f + 24.0f + 1.0f);
        EXPECT_GT (peak, 0.0f);
    }
}

TEST (HostileInput, SlotOfAForeignTypeIsIgnoredAndTheNextSaveRestores)
{
    ProcessorHarness h;
    const auto m = wrap (stateWith ("<PARAM id=\"lfGain\" value=\"2\"/><abSlotB><Foreign><PARAM id=\"lfGain\" value=\"5\"/></Foreign></abSlotB>"));
    ASSERT_TRUE (h.processor->restoreState (m.getData(), (int) m.getSize()));
    h.processor->switchToSlot (true);
    h.set ("hmfGain", 6.0f);
    const auto saved = saveState (*h.processor);

    OxladeEQProcessor fresh;
    ASSERT_TRUE (fresh.restoreState (saved.getData(), (int) saved.getSize()));
    EXPECT_FLOAT_EQ (fresh.parameters.getRawParameterValue ("hmfGain")->load(), 6.0f);
    EXPECT_FLOAT_EQ (fresh.parameters.getRawParameterValue ("lfGain")->load(), 2.0f);
}

TEST (HostileInput, DuplicateEntriesTakeTheFirstAndUnknownOnesAreNotKept)
{
    ScopedDataRoot data;
    ProcessorHarness h;
    const auto m = wrap (stateWith ("<PARAM id=\"drive\" value=\"30\"/><PARAM id=\"drive\" value=\"70\"/>"));
    ASSERT_TRUE (h.processor->restoreState (m.getData(), (int) m.getSize()));
    EXPECT_FLOAT_EQ (h.get ("drive"), 30.0f);

    // A preset made mostly of unknown entries loads, and what is saved afterwards holds our
    // entries alone (near the size limit, re-saving them all would grow past it).
    juce::String entries ("<PARAM id=\"drive\" value=\"40\"/>");
    for (int i = 0; i < 4000; ++i)
        entries << "<PARAM id=\"unknown" << i << "\" value=\"1\"/><Other/>";
    const auto f = data.root.getChildFile ("bloated.hlpd");
    ASSERT_TRUE (f.replaceWithText (stateWith (entries)));
    ASSERT_TRUE (h.processor->loadPresetFile (f, false));
    EXPECT_FLOAT_EQ (h.get ("drive"), 40.0f);
    const auto text = savedText (*h.processor);
    EXPECT_FALSE (text.contains ("unknown"));
    EXPECT_FALSE (text.contains ("<Other"));
    EXPECT_LT (text.length(), 20000);
}

TEST (HostileInput, DevicesAndFifosAreNotRead)
{
    ScopedDataRoot data;
    const auto fifo = data.root.getChildFile ("fifo.hlpd");
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    ProcessorHarness h;
    for (const auto& f : { juce::File ("/dev/zero"), fifo })
    {
        SCOPED_TRACE (f.getFullPathName());
        auto result = std::async (std::launch::async, [&] { return h.processor->loadPresetFile (f, false); });
        const bool finished = result.wait_for (std::chrono::seconds (5)) == std::future_status::ready;
        if (!finished)
        {
            // Let a blocked open go so the test can end.
            const int fd = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close (fd);
        }
        EXPECT_TRUE (finished);
        EXPECT_FALSE (result.get());
    }
}

//==============================================================================
// Preset files on a disk that fills up, in folders with links, and chosen while they change.
namespace
{
juce::String presetText (float drive)
{
    return stateWith ("<PARAM id=\"drive\" value=\"" + juce::String (drive) + "\"/>");
}

juce::StringArray folderEntries (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& e : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        names.add (e.getFile().getFileName());
    names.sort (true);
    return names;
}
} // namespace

TEST (HostileInput, FullDiskLeavesTheOldPresetWhole)
{
    ScopedDataRoot data;
    ProcessorHarness h;
    const auto folder = OxladeEQProcessor::presetFolder();
    const auto target = folder.getChildFile ("Keep.hlpd");
    ASSERT_TRUE (target.replaceWithText (presetText (30.0f)));
    const auto userDefault = folder.getChildFile (userDefaultFileName);
    const auto oldDefault = userDefault.loadFileAsString();
    const auto before = folderEntries (folder);
    h.set ("drive", 70.0f);
    const auto snapshot = createPresetXml (h.processor->parameters.copyState());

    // A file-size limit as a full disk or a quota gives it: writes past it fail.
    struct rlimit old
    {
    };
    ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &old), 0);
    auto* oldHandler = std::signal (SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 200;
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &small), 0);
    const auto outcome = savePresetSnapshot (*snapshot, target, false);
    const bool userDefaultSaved = h.processor->saveUserDefault (false);
    setrlimit (RLIMIT_FSIZE, &old);
    std::signal (SIGXFSZ, oldHandler);

    EXPECT_FALSE (outcome.written);
    EXPECT_TRUE (outcome.errorText.isNotEmpty());
    EXPECT_FALSE (userDefaultSaved);
    EXPECT_EQ (target.loadFileAsString(), presetText (30.0f));
    EXPECT_EQ (userDefault.loadFileAsString(), oldDefault);
    EXPECT_EQ (folderEntries (folder), before); // no partial file left behind

    // With room again the same save goes through whole.
    ASSERT_TRUE (savePresetSnapshot (*snapshot, target, false).written);
    ASSERT_TRUE (h.processor->loadPresetFile (target, false));
    EXPECT_FLOAT_EQ (h.get ("drive"), 70.0f);
}

TEST (HostileInput, LinkedFoldersAreNotScannedAndStaleTemporaryFilesNotListed)
{
    ScopedDataRoot data;
    const auto folder = OxladeEQProcessor::presetFolder();
    ASSERT_TRUE (folder.getChildFile ("Real").getChildFile ("One.hlpd").create());
    ASSERT_TRUE (folder.getChildFile ("Two.hlpd").replaceWithText (presetText (1.0f)));
    ASSERT_TRUE (folder.getChildFile ("User Default_temp5f3a9c.hlpd").replaceWithText (presetText (1.0f)));
    ASSERT_EQ (symlink (folder.getFullPathName().toRawUTF8(), folder.getChildFile ("Loop").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (symlink (data.root.getFullPathName().toRawUTF8(), folder.getChildFile ("Elsewhere").getFullPathName().toRawUTF8()), 0);

    auto listing = std::async (std::launch::async, [&] { return listPresetFiles (folder); });
    ASSERT_EQ (listing.wait_for (std::chrono::seconds (10)), std::future_status::ready);
    juce::StringArray names;
    for (const auto& e : listing.get())
        names.add (e.displayName);
    EXPECT_EQ (names, juce::StringArray ({ "Real/One", "Two" }));
}

TEST (HostileInput, UserDefaultLinkIsFollowedNeverReplaced)
{
    ScopedDataRoot data;
    const auto folder = OxladeEQProcessor::presetFolder();
    ASSERT_TRUE (folder.createDirectory());
    const auto link = folder.getChildFile (userDefaultFileName);
    const auto synced = data.root.getChildFile ("Sync").getChildFile ("Oxlade Default.hlpd");

    // Dangling (the synchronised folder is not there now): a new instance leaves the link alone.
    ASSERT_EQ (symlink (synced.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    {
        ProcessorHarness h;
    }
    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_FALSE (synced.exists());

    // Working: loaded through, and saving writes the file it names.
    ASSERT_TRUE (synced.getParentDirectory().createDirectory());
    ASSERT_TRUE (synced.replaceWithText (presetText (25.0f)));
    ProcessorHarness h;
    EXPECT_FLOAT_EQ (h.get ("drive"), 25.0f);
    h.set ("drive", 55.0f);
    ASSERT_TRUE (h.processor->saveUserDefault (false));
    EXPECT_TRUE (link.isSymbolicLink());
    ProcessorHarness later;
    EXPECT_FLOAT_EQ (later.get ("drive"), 55.0f);
    EXPECT_TRUE (synced.loadFileAsString().contains ("55"));
}

TEST (HostileInput, ChosenPresetLoadsByNameEvenWhenTheFolderChanged)
{
    ScopedDataRoot data;
    const auto folder = OxladeEQProcessor::presetFolder();
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (folder.getChildFile ("Bass.hlpd").replaceWithText (presetText (10.0f)));
    ASSERT_TRUE (folder.getChildFile ("Vocal.hlpd").replaceWithText (presetText (20.0f)));
    ProcessorHarness h;
    ASSERT_EQ (listPresetFiles (folder)[1].displayName, "Vocal"); // the selector shows it at 1002

    // Another instance saves "Aardvark" before the click arrives: position 1002 is now "Bass".
    ASSERT_TRUE (folder.getChildFile ("Aardvark.hlpd").replaceWithText (presetText (30.0f)));
    h.processor->selectPreset (firstPresetFileItemId + 1, "Vocal");
    EXPECT_FLOAT_EQ (h.get ("drive"), 20.0f);

    // A name that is gone loads nothing.
    h.processor->selectPreset (firstPresetFileItemId, "Removed Meanwhile");
    EXPECT_FLOAT_EQ (h.get ("drive"), 20.0f);
}

//==============================================================================
// What a host's parameter change does (the VST3 wrapper: the value, then the listeners, on a
// thread of the host) with a value that is not a number.
TEST (HostileInput, HostParameterChangeThatIsNotANumber)
{
    ProcessorHarness h;
    h.prepare (48000.0, 256);
    h.settle();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (auto* base : h.processor->getParameters())
    {
        if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (base); r == nullptr || r->getParameterID() == "presetAB")
            continue;
        std::thread ([base, nan] {
            base->setValue (nan);
            base->sendValueChangedMessageToListeners (nan);
        }).join();
    }
    // The audio goes on, neither silent nor broken.
    auto x = makeSine (2, 4800, 1000.0, 48000.0, 0.25f);
    h.process (x);
    for (int i = 0; i < x.getNumSamples(); ++i)
        ASSERT_TRUE (std::isfinite (x.getSample (0, i)) && std::isfinite (x.getSample (1, i))) << i;
    EXPECT_GT (x.getMagnitude (0, 2400, 2400), 0.1f);

    // The message thread's poll gives every parameter a number: its default (a choice may have
    // been moved to its first item by its own range before any listener saw the change).
    const auto end = juce::Time::getMillisecondCounter() + 2000;
    while (hasNotANumberValue (h.processor->parameters) && juce::Time::getMillisecondCounter() < end)
        if (!juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    for (auto* base : h.processor->getParameters())
    {
        auto* r = dynamic_cast<juce::RangedAudioParameter*> (base);
        if (r == nullptr || r->getParameterID() == "presetAB")
            continue;
        const auto id = r->getParameterID();
        const float v = h.get (id.toRawUTF8());
        EXPECT_TRUE (std::isfinite (v) && v >= r->getNormalisableRange().start && v <= r->getNormalisableRange().end) << id;
        if (dynamic_cast<juce::AudioParameterChoice*> (r) == nullptr)
        {
            EXPECT_FLOAT_EQ (v, realDefault (*r)) << id;
        }
    }
    EXPECT_FALSE (savedText (*h.processor).containsIgnoreCase ("nan"));
}
