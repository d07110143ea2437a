#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>
#include <vector>

// One controller driving one plug-in parameter.
struct MidiLearnMapping
{
    int cc = 0;                               // controller number 0..127
    juce::uint32 nodeId = 0;                  // graph node of the plug-in
    int parameterIndex = 0;                   // index into the plug-in's parameter list, >= 0
    std::atomic<float> pendingValue { 0.0f }; // last received value / 127, not yet applied
    std::atomic<bool> dirty { false };        // pendingValue waits to be applied
};

// Maps MIDI controller numbers to plug-in parameters, and learns new mappings.
//
// Controller messages (status 0xBn, any MIDI channel) arrive on whatever thread
// delivers MIDI. That side never blocks: it stores the value / 127 in a table
// with one slot per controller number, or, while a learn runs, captures the
// controller number. Everything else, including setting plug-in parameters,
// happens on the message thread: timerCallback, which the owner starts at
// 33 ms (startTimer (33)), moves the stored values to the mappings of their
// controller and sets the parameters. A look that finds nothing new stops the
// timer, and the next controller message starts it again, so an idle map does
// not wake the program.
//
// While learning: one controller drives at most one parameter, and one
// parameter answers to at most one controller. assignMapping (used when reading
// a session) only replaces the mapping of its own parameter.
class MidiLearn : public juce::MidiInputCallback,
                  public juce::Timer
{
public:
    explicit MidiLearn (juce::AudioProcessorGraph& graph);
    ~MidiLearn() override;

    // Any thread that delivers MIDI; the source is ignored.
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;

    // Message thread: applies received values, and turns a captured controller
    // into a mapping.
    void timerCallback() override;

    // The rest: message thread.

    // The controller of the first mapping of this parameter, or -1.
    int getCcForParameter (juce::AudioProcessorGraph::NodeID node, int parameterIndex) const;

    // Waits for the next controller message and maps it to this parameter. A
    // controller captured by an earlier learn is forgotten. A negative index is
    // refused, and so is a parameter without a mapping while the entries are at
    // maxEntries (limitMessage() is what the user is told); returns whether the
    // learn runs.
    bool startLearning (juce::AudioProcessorGraph::NodeID node, int parameterIndex);
    void cancelLearning();
    bool isLearning() const noexcept { return learning.load(); }
    // Whether a learn runs for exactly this parameter (the views mark its row).
    bool isLearningTarget (juce::AudioProcessorGraph::NodeID node, int parameterIndex) const;

    // Called after a learn finished or a mapping was removed or assigned; may be empty.
    void setOnLearned (std::function<void()> callback);

    void removeMapping (juce::AudioProcessorGraph::NodeID node, int parameterIndex);

    // Replaces the mappings of this parameter with one for `cc`. A controller
    // outside 0..127 or a negative parameter index is refused (such values can
    // come from a damaged file), and so is a new parameter while the entries
    // are at maxEntries; returns whether the mapping was made.
    bool assignMapping (int cc, juce::AudioProcessorGraph::NodeID node, int parameterIndex);

    // Before a plug-in's node leaves the graph.
    void removeMappingsForNode (juce::AudioProcessorGraph::NodeID node);

    // The session file holds at most this many learn entries: the mappings
    // here and those that countOtherEntries reports (plug-ins kept but not
    // loaded carry theirs in the file). A new mapping beyond it is refused.
    static int maxEntries();
    static juce::String limitMessage();
    std::function<int()> countOtherEntries;   // message thread; may be empty
    // Whether one more mapping fits now.
    bool canAddMapping() const;

    // In the order they were added; read and changed under `lock`.
    juce::OwnedArray<MidiLearnMapping> mappings;
    juce::CriticalSection lock;

private:
    struct ParameterChange
    {
        juce::uint32 nodeId;
        int parameterIndex;
        float value;
    };

    void callOnLearned();

    std::function<void()> onLearned;
    juce::AudioProcessorGraph& graph;

    // The values and a captured controller; true when any was handled.
    bool applyReceived();

    static constexpr int tickMs = 33;
    // Set by each controller message, cleared by each look of the timer.
    std::atomic<bool> inputArrived { false };

    std::atomic<bool> learning { false };
    std::atomic<bool> learned { false };
    std::atomic<int> learnedCc { -1 };
    juce::AudioProcessorGraph::NodeID targetNode;   // under lock
    int targetParameter = -1;                        // under lock

    // The hand-over from the MIDI side: the latest value / 127 per controller
    // number, and whether it waits for the timer.
    std::array<std::atomic<float>, 128> receivedValue {};
    std::array<std::atomic<bool>, 128> received {};

    // Message thread only: changes collected under the lock, applied after it.
    std::vector<ParameterChange> changes;

    JUCE_DECLARE_NON_COPYABLE (MidiLearn)
};
