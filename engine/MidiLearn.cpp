#include "engine/MidiLearn.h"

#include "persistence/SessionDocument.h"

MidiLearn::MidiLearn (juce::AudioProcessorGraph& g)
    : graph (g)
{
    for (auto& v : receivedValue)
        v.store (0.0f);
    for (auto& r : received)
        r.store (false);
}

MidiLearn::~MidiLearn()
{
    stopTimer();
}

void MidiLearn::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    const auto* data = message.getRawData();

    if (message.getRawDataSize() < 3 || (data[0] & 0xf0) != 0xb0)
        return;

    const int cc = data[1] & 0x7f;
    const int value = data[2] & 0x7f;

    if (learning.load())
    {
        learnedCc.store (cc);
        learned.store (true);
    }
    else
    {
        // Values that arrive faster than the timer overwrite each other; only
        // the latest is applied.
        receivedValue[(size_t) cc].store ((float) value / 127.0f, std::memory_order_relaxed);
        received[(size_t) cc].store (true, std::memory_order_release);
    }

    // The timer rests while no controller message comes; the first one after
    // a rest starts it (the timer's own lock makes that safe from any thread).
    if (! inputArrived.exchange (true))
        startTimer (tickMs);
}

void MidiLearn::timerCallback()
{
    inputArrived.store (false);
    if (applyReceived())
        return;

    // Nothing came since the last look: the timer rests until a controller
    // message starts it again. One that arrives while this look runs finds the
    // flag cleared and starts the timer itself, or is seen just below.
    stopTimer();
    if (inputArrived.load())
        startTimer (tickMs);
}

bool MidiLearn::applyReceived()
{
    bool handled = false;
    changes.clear();

    {
        const juce::ScopedLock sl (lock);

        for (size_t cc = 0; cc < received.size(); ++cc)
        {
            if (! received[cc].exchange (false, std::memory_order_acquire))
                continue;

            handled = true;

            const auto value = receivedValue[cc].load (std::memory_order_relaxed);

            for (auto* m : mappings)
            {
                if (m->cc == (int) cc)
                {
                    m->pendingValue.store (value);
                    m->dirty.store (true);
                }
            }
        }

        for (auto* m : mappings)
            if (m->dirty.exchange (false))
                changes.push_back ({ m->nodeId, m->parameterIndex, m->pendingValue.load() });
    }

    // Set outside the lock: a parameter's listeners (editors, the learn bar) may
    // read or change the mappings in turn. Nodes only leave the graph on this
    // thread, so the look-up stays valid while the change is made.
    for (const auto& change : changes)
    {
        if (auto node = graph.getNodeForId (juce::AudioProcessorGraph::NodeID (change.nodeId)))
        {
            if (auto* processor = node->getProcessor())
            {
                const auto& parameters = processor->getParameters();

                // A mapping beyond the plug-in's parameters stays, but does nothing.
                if (change.parameterIndex < parameters.size())
                    parameters[change.parameterIndex]->setValueNotifyingHost (change.value);
            }
        }
    }

    if (! learned.exchange (false))
        return handled;

    const int cc = learnedCc.load();

    const int others = countOtherEntries ? countOtherEntries() : 0;
    {
        const juce::ScopedLock sl (lock);

        for (int i = mappings.size(); --i >= 0;)
        {
            const auto* m = mappings.getUnchecked (i);

            if ((m->nodeId == targetNode.uid && m->parameterIndex == targetParameter) || m->cc == cc)
                mappings.remove (i);
        }

        // startLearning checked the room; a band load since then may have
        // brought entries of its own.
        if (mappings.size() + others >= maxEntries())
        {
            learning.store (false);
            return true;
        }

        auto* m = new MidiLearnMapping();
        m->cc = cc;
        m->nodeId = targetNode.uid;
        m->parameterIndex = targetParameter;
        mappings.add (m);
    }

    learning.store (false);
    callOnLearned();
    return true;
}

int MidiLearn::getCcForParameter (juce::AudioProcessorGraph::NodeID node, int parameterIndex) const
{
    const juce::ScopedLock sl (lock);

    for (auto* m : mappings)
        if (m->nodeId == node.uid && m->parameterIndex == parameterIndex)
            return m->cc;

    return -1;
}

int MidiLearn::maxEntries()
{
    return sessiondoc::maxLearnEntries;
}

juce::String MidiLearn::limitMessage()
{
    return sessiondoc::learnLimitMessage();
}

bool MidiLearn::canAddMapping() const
{
    const int others = countOtherEntries ? countOtherEntries() : 0;
    const juce::ScopedLock sl (lock);
    return mappings.size() + others < maxEntries();
}

bool MidiLearn::startLearning (juce::AudioProcessorGraph::NodeID node, int parameterIndex)
{
    if (parameterIndex < 0)
        return false;
    if (getCcForParameter (node, parameterIndex) < 0 && ! canAddMapping())
        return false;

    const juce::ScopedLock sl (lock);
    targetNode = node;
    targetParameter = parameterIndex;

    // Only a controller moved from now on may land on this target.
    learned.store (false);
    learnedCc.store (-1);
    learning.store (true);
    return true;
}

bool MidiLearn::isLearningTarget (juce::AudioProcessorGraph::NodeID node, int parameterIndex) const
{
    if (! learning.load())
        return false;

    const juce::ScopedLock sl (lock);
    return targetNode == node && targetParameter == parameterIndex;
}

void MidiLearn::cancelLearning()
{
    learning.store (false);
}

void MidiLearn::setOnLearned (std::function<void()> callback)
{
    onLearned = std::move (callback);
}

void MidiLearn::removeMapping (juce::AudioProcessorGraph::NodeID node, int parameterIndex)
{
    {
        const juce::ScopedLock sl (lock);

        for (int i = mappings.size(); --i >= 0;)
        {
            const auto* m = mappings.getUnchecked (i);

            if (m->nodeId == node.uid && m->parameterIndex == parameterIndex)
                mappings.remove (i);
        }
    }

    callOnLearned();
}

bool MidiLearn::assignMapping (int cc, juce::AudioProcessorGraph::NodeID node, int parameterIndex)
{
    if (cc < 0 || cc > 127 || parameterIndex < 0)
        return false;

    const int others = countOtherEntries ? countOtherEntries() : 0;
    {
        const juce::ScopedLock sl (lock);

        for (int i = mappings.size(); --i >= 0;)
        {
            const auto* m = mappings.getUnchecked (i);

            if (m->nodeId == node.uid && m->parameterIndex == parameterIndex)
                mappings.remove (i);
        }

        if (mappings.size() + others >= maxEntries())
            return false;

        auto* m = new MidiLearnMapping();
        m->cc = cc;
        m->nodeId = node.uid;
        m->parameterIndex = parameterIndex;
        mappings.add (m);
    }

    callOnLearned();
    return true;
}

void MidiLearn::removeMappingsForNode (juce::AudioProcessorGraph::NodeID node)
{
    const juce::ScopedLock sl (lock);

    for (int i = mappings.size(); --i >= 0;)
        if (mappings.getUnchecked (i)->nodeId == node.uid)
            mappings.remove (i);
}

void MidiLearn::callOnLearned()
{
    // A copy, so the callback may replace itself.
    if (auto callback = onLearned)
        callback();
}
