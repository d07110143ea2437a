/*
 * Tests how MidiLearn maps MIDI controllers to plug-in parameters in a graph holding two
 * parameter-only processors. Incoming messages only record controller values. Each `timerCallback`
 * then applies the latest value per controller to its mapped parameters, or completes a pending
 * learn. Most tests call `timerCallback` directly so values land at a known point. The threaded
 * tests start the real timer and pump the message loop instead. The fixture reads `learn.lock` and
 * `learn.mappings` directly to count mappings.
 */
#include "dsp/NeutralProcessor.h"
#include "engine/MidiLearn.h"
#include "tests/support/TestSupport.h"

#include <atomic>
#include <thread>

namespace
{
    // A plug-in stand-in with a few unquantised parameters, all starting at 0.
    class ParameterProcessor : public NeutralProcessor
    {
    public:
        // Each parameter gets ID "p<i>", a 0..1 range and a default of 0. The normalised value
        // therefore equals the plain one, and a controller value v should land as v/127 (64 gives
        // 64/127).
        explicit ParameterProcessor (int numParameters)
        {
            for (int i = 0; i < numParameters; ++i)
                addParameter (new juce::AudioParameterFloat (juce::ParameterID ("p" + juce::String (i), 1),
                                                             "P" + juce::String (i),
                                                             juce::NormalisableRange<float> (0.0f, 1.0f), 0.0f));
        }

        const juce::String getName() const override { return "Parameters"; }
        void prepareToPlay (double, int) override {}
        void releaseResources() override {}
        using juce::AudioProcessor::processBlock;
        // Does nothing, so parameter values move only through MidiLearn or the tests' own
        // `setValue` calls.
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
        bool acceptsMidi() const override { return true; }
    };

    using NodeID = juce::AudioProcessorGraph::NodeID;
}

class MidiLearnTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // `node` has parameters 0..3 and `other` has 0..1. Index 9 on `node` is used later as a
        // mapping beyond the plug-in's parameters.
        node = graph.addNode (std::make_unique<ParameterProcessor> (4))->nodeID;
        other = graph.addNode (std::make_unique<ParameterProcessor> (2))->nodeID;
    }

    float valueOf (NodeID id, int index)
    {
        return graph.getNodeForId (id)->getProcessor()->getParameters()[index]->getValue();
    }

    // Only records the message; the tests check that nothing reaches a parameter until the next
    // `timerCallback`.
    void send (const juce::MidiMessage& m) { learn.handleIncomingMidiMessage (nullptr, m); }
    void cc (int channel, int controller, int value) { send (juce::MidiMessage::controllerEvent (channel, controller, value)); }

    // Takes the same lock MidiLearn guards its mappings with, so the count is read consistently
    // even while a MIDI thread is sending.
    int mappingCount()
    {
        const juce::ScopedLock sl (learn.lock);
        return learn.mappings.size();
    }

    juce::AudioProcessorGraph graph;
    NodeID node, other;
    // Declared after `graph`, so it is built after the graph and destroyed before it.
    MidiLearn learn { graph };
};

TEST_F (MidiLearnTest, OnlyControllerMessagesOnAnyChannelDriveTheirParameter)
{
    struct Case { const char* name; juce::MidiMessage message; float expected; };
    // The channel plays no part: cc 7 on channels 1, 10 and 16 all drive parameter 2.
    // Non-controller messages reuse the number 7 so they cannot pass as cc 7 by number. For them
    // the preset 0.25 must survive.
    const Case cases[] = {
        { "cc 7 = 64 on channel 10", juce::MidiMessage::controllerEvent (10, 7, 64), 64.0f / 127.0f },
        { "cc 7 = 127 on channel 1", juce::MidiMessage::controllerEvent (1, 7, 127), 1.0f },
        { "cc 7 = 0 on channel 16",  juce::MidiMessage::controllerEvent (16, 7, 0),  0.0f },
        { "cc 8",                    juce::MidiMessage::controllerEvent (1, 8, 100), 0.25f },
        { "note on",                 juce::MidiMessage::noteOn (1, 7, (juce::uint8) 100),   0.25f },
        { "note off",                juce::MidiMessage::noteOff (1, 7, (juce::uint8) 100),  0.25f },
        { "program change",          juce::MidiMessage::programChange (1, 7),  0.25f },
        { "pitch bend",              juce::MidiMessage::pitchWheel (1, 7),     0.25f },
        { "poly aftertouch",         juce::MidiMessage::aftertouchChange (1, 7, 100), 0.25f },
        { "channel pressure",        juce::MidiMessage::channelPressureChange (1, 100), 0.25f },
    };

    ASSERT_TRUE (learn.assignMapping (7, node, 2));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Reset to 0.25 before each case, so any message wrongly applied shows up as a change.
        graph.getNodeForId (node)->getProcessor()->getParameters()[2]->setValue (0.25f);

        send (c.message);
        EXPECT_EQ (valueOf (node, 2), 0.25f) << "applied before the timer";
        learn.timerCallback();
        EXPECT_EQ (valueOf (node, 2), c.expected);

        // Nor does any other message count as a controller while learning.
        if (! c.message.isController())
        {
            // Learning for another parameter checks that a non-controller message is not captured
            // as a learned controller either.
            learn.startLearning (other, 0);
            send (c.message);
            learn.timerCallback();
            EXPECT_TRUE (learn.isLearning());
            EXPECT_EQ (learn.getCcForParameter (other, 0), -1);
            learn.cancelLearning();
        }
    }
    // Only the mapping assigned above exists; no learn attempt in the loop added one.
    EXPECT_EQ (mappingCount(), 1);
}

TEST_F (MidiLearnTest, TheLatestValueOfATickIsAppliedToEveryMappingOfItsController)
{
    // Read from a file, one controller can drive several parameters.
    ASSERT_TRUE (learn.assignMapping (20, node, 0));
    ASSERT_TRUE (learn.assignMapping (20, other, 1));
    ASSERT_TRUE (learn.assignMapping (21, node, 1));
    // Assigning past the plug-in's last parameter is accepted. The tick below must still apply the
    // other mappings of cc 20.
    ASSERT_TRUE (learn.assignMapping (20, node, 9));   // beyond the plug-in's parameters

    // Three values for cc 20 in one tick on different channels: only the last, 127, is applied,
    // giving 1.0 on both mappings. Controller 21 is never sent, so node 1 stays at 0.
    cc (1, 20, 10);
    cc (2, 20, 30);
    cc (3, 20, 127);
    learn.timerCallback();

    EXPECT_EQ (valueOf (node, 0), 1.0f);
    EXPECT_EQ (valueOf (other, 1), 1.0f);
    EXPECT_EQ (valueOf (node, 1), 0.0f);

    // A value is applied once; moving a parameter by hand is not undone.
    graph.getNodeForId (node)->getProcessor()->getParameters()[0]->setValue (0.5f);
    // A tick with no new message re-applies nothing, so the hand-set 0.5 stays.
    learn.timerCallback();
    EXPECT_EQ (valueOf (node, 0), 0.5f);

    // The mapping beyond the parameters stays in the list.
    EXPECT_EQ (learn.getCcForParameter (node, 9), 20);
    EXPECT_EQ (mappingCount(), 4);

    // Assigning replaces only the mapping of its own parameter.
    ASSERT_TRUE (learn.assignMapping (22, node, 0));
    EXPECT_EQ (learn.getCcForParameter (node, 0), 22);
    EXPECT_EQ (learn.getCcForParameter (other, 1), 20);
    EXPECT_EQ (mappingCount(), 4);
}

TEST_F (MidiLearnTest, LearningLeavesOneControllerPerParameterAndOneParameterPerController)
{
    // Start: 21 drives node 0, 20 drives node 1 and other 0, and 5 drives other 1. Learning 20 for
    // node 0 drops node 0's old controller and every other mapping of 20, leaving 20 on node 0 and
    // 5 on other 1.
    ASSERT_TRUE (learn.assignMapping (21, node, 0));
    ASSERT_TRUE (learn.assignMapping (20, node, 1));
    ASSERT_TRUE (learn.assignMapping (20, other, 0));
    ASSERT_TRUE (learn.assignMapping (5, other, 1));

    int calls = 0;
    learn.setOnLearned ([&] { ++calls; });

    learn.startLearning (node, 0);
    EXPECT_TRUE (learn.isLearning());

    // While learning, the knob only teaches; the parameters it drives stay put.
    cc (4, 20, 100);
    // The captured cc 20 completes the learn at the tick instead of setting the parameters it
    // drove. `onLearned` fires once.
    learn.timerCallback();
    EXPECT_EQ (valueOf (node, 1), 0.0f);
    EXPECT_EQ (valueOf (other, 0), 0.0f);
    EXPECT_FALSE (learn.isLearning());
    EXPECT_EQ (calls, 1);

    EXPECT_EQ (learn.getCcForParameter (node, 0), 20);
    EXPECT_EQ (learn.getCcForParameter (node, 1), -1);
    EXPECT_EQ (learn.getCcForParameter (other, 0), -1);
    EXPECT_EQ (learn.getCcForParameter (other, 1), 5);
    EXPECT_EQ (mappingCount(), 2);

    // From now on controller 20 drives the learned parameter only.
    cc (1, 20, 127);
    // Applying a value does not fire `onLearned`; only mapping changes do.
    learn.timerCallback();
    EXPECT_EQ (valueOf (node, 0), 1.0f);
    EXPECT_EQ (valueOf (node, 1), 0.0f);
    EXPECT_EQ (calls, 1);
}

TEST_F (MidiLearnTest, ANewLearnForgetsAControllerCapturedBeforeIt)
{
    learn.startLearning (node, 0);
    cc (1, 30, 64);               // captured, but the learn is restarted before the tick
    // Restarting the learn discards the controller captured for the first one, so the tick leaves
    // learning on with no mapping.
    learn.startLearning (node, 1);
    learn.timerCallback();
    EXPECT_TRUE (learn.isLearning());
    EXPECT_EQ (mappingCount(), 0);

    cc (1, 31, 64);
    learn.timerCallback();
    EXPECT_EQ (learn.getCcForParameter (node, 1), 31);
    EXPECT_EQ (learn.getCcForParameter (node, 0), -1);
    EXPECT_EQ (mappingCount(), 1);

    // A capture just before a cancel still becomes a mapping.
    learn.startLearning (node, 2);
    cc (1, 32, 0);
    // The capture was taken before the cancel, so the tick still turns it into a mapping.
    learn.cancelLearning();
    learn.timerCallback();
    EXPECT_EQ (learn.getCcForParameter (node, 2), 32);
}

TEST_F (MidiLearnTest, OutOfRangeMappingsAreRefused)
{
    int calls = 0;
    learn.setOnLearned ([&] { ++calls; });

    struct Case { int cc; int parameter; };
    // Refused are negative parameter indices and controllers outside 0..127. An index past the
    // plug-in's parameters is not refused here; see index 9 above. A refusal fires no callback.
    const Case refused[] = { { 7, -1 }, { 7, -100 }, { -1, 0 }, { 128, 0 }, { 1000, 1 } };

    for (const auto& c : refused)
    {
        SCOPED_TRACE (juce::String (c.cc) + " -> " + juce::String (c.parameter));
        EXPECT_FALSE (learn.assignMapping (c.cc, node, c.parameter));
    }
    EXPECT_EQ (mappingCount(), 0);
    EXPECT_EQ (calls, 0);

    // A negative index does not start learning, so the following cc 7 becomes no mapping.
    learn.startLearning (node, -1);
    EXPECT_FALSE (learn.isLearning());
    cc (1, 7, 127);
    learn.timerCallback();
    EXPECT_EQ (mappingCount(), 0);
}

TEST_F (MidiLearnTest, MappingsOfARemovedNodeDoNothing)
{
    ASSERT_TRUE (learn.assignMapping (40, other, 0));
    ASSERT_TRUE (learn.assignMapping (41, other, 1));
    ASSERT_TRUE (learn.assignMapping (41, node, 3));

    // The node goes before its mappings do: their values are lost silently.
    graph.removeNode (other);
    cc (1, 40, 127);
    cc (1, 41, 127);
    learn.timerCallback();
    EXPECT_EQ (valueOf (node, 3), 1.0f);

    // Drops both of `other`'s mappings and keeps only cc 41 on node 3.
    learn.removeMappingsForNode (other);
    EXPECT_EQ (mappingCount(), 1);
    EXPECT_EQ (learn.getCcForParameter (other, 1), -1);

    // And a removed mapping stops driving its parameter.
    learn.removeMapping (node, 3);
    cc (1, 41, 0);
    learn.timerCallback();
    EXPECT_EQ (valueOf (node, 3), 1.0f);
    EXPECT_EQ (mappingCount(), 0);
}

TEST_F (MidiLearnTest, TheCallbackRunsOutsideTheLock)
{
    // Another thread must be able to take the lock while the callback runs.
    std::vector<bool> lockFree;
    learn.setOnLearned ([&]
    {
        bool free = false;
        // `juce::CriticalSection` is re-entrant, so `tryEnter` on the callback's own thread would
        // succeed even with the lock held. A separate thread proves it is free.
        std::thread probe ([&]
        {
            free = learn.lock.tryEnter();
            if (free)
                learn.lock.exit();
        });
        probe.join();
        lockFree.push_back (free);
    });

    // Three events fire the callback: an assignment, a removal and a completed learn.
    learn.assignMapping (1, node, 0);
    learn.removeMapping (node, 0);
    learn.startLearning (node, 1);
    cc (1, 2, 3);
    learn.timerCallback();

    ASSERT_EQ (lockFree.size(), 3u);
    for (bool free : lockFree)
        EXPECT_TRUE (free);

    // The callback can be cleared.
    learn.setOnLearned ({});
    learn.assignMapping (1, node, 0);
    EXPECT_EQ (lockFree.size(), 3u);
}

TEST_F (MidiLearnTest, TheTimerAppliesValuesFromAMidiThread)
{
    ASSERT_TRUE (learn.assignMapping (11, node, 0));
    ASSERT_TRUE (learn.assignMapping (12, node, 1));
    // A real 33 ms timer: values now arrive only through message-loop pumping.
    learn.startTimer (33);

    // A MIDI thread sends rising values while the message thread edits the
    // mappings; in the end the last values are applied.
    std::thread midi ([&]
    {
        for (int v = 0; v <= 127; ++v)
        {
            cc (1, 11, v);
            cc (2, 12, 127 - v);
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    // Adding and removing a mapping of another controller contends for the lock while the MIDI
    // thread sends. Controller 11 rises to 127 and 12 falls to 0, so the final tick must give 1.0
    // and 0.0.
    for (int i = 0; i < 50; ++i)
    {
        learn.assignMapping (13, node, 2);
        learn.removeMapping (node, 2);
        testsupport::pumpFor (2);
    }
    midi.join();

    EXPECT_TRUE (testsupport::pumpUntil ([&] { return valueOf (node, 0) == 1.0f && valueOf (node, 1) == 0.0f; }));
    // Stopped before the fixture tears down `learn`.
    learn.stopTimer();
}

// The map's timer wakes the program only while controller messages come: a look
// that finds nothing stops it, and the next message, from whichever thread it
// comes, starts it again and is applied (or learned) as before.
TEST_F (MidiLearnTest, TheTimerRestsUntilTheNextControllerMessage)
{
    ASSERT_TRUE (learn.assignMapping (7, node, 0));
    learn.startTimer (33);
    // With nothing captured, a tick stops the timer by itself.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! learn.isTimerRunning(); }))
        << "the timer kept running with nothing to apply";

    struct Case { const char* name; bool fromMidiThread; bool learning; int controller; int value; };
    const Case cases[] = {
        { "a device's value",         true,  false, 7, 127 },
        { "a value from the window",  false, false, 7, 0 },
        { "a device's learned cc",    true,  true,  9, 64 },
        { "a learned cc from the window", false, true, 10, 64 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        if (c.learning)
            ASSERT_TRUE (learn.startLearning (other, 1));

        if (c.fromMidiThread)
            std::thread ([&] { cc (1, c.controller, c.value); }).join();
        else
            cc (1, c.controller, c.value);
        EXPECT_TRUE (learn.isTimerRunning());

        if (c.learning)
            EXPECT_TRUE (testsupport::pumpUntil ([&] { return learn.getCcForParameter (other, 1) == c.controller; }));
        else
            EXPECT_TRUE (testsupport::pumpUntil ([&] { return valueOf (node, 0) == (float) c.value / 127.0f; }));

        EXPECT_TRUE (testsupport::pumpUntil ([&] { return ! learn.isTimerRunning(); }))
            << "the timer kept running after the message was handled";
    }
}
