// The processing graph renders what its connections say, whatever order its
// nodes were made in. The program builds the framework's graph module from a
// copy whose render-order and buffer-reuse steps were rewritten to take linear
// time; these cases pin the results those steps must keep: a node runs after
// everything it reads, and a buffer that a later node still reads is never
// processed in place.
#include <gtest/gtest.h>

#include "dsp/NeutralProcessor.h"

#include <map>
#include <vector>

namespace
{
    using Graph = juce::AudioProcessorGraph;
    using NodeID = Graph::NodeID;

    // out[c] = scale * (sum of all inputs) + offset on every output channel:
    // any wrong order or overwritten buffer changes the numbers.
    class Affine final : public NeutralProcessor
    {
    public:
        Affine (int ins, int outs, float scaleIn, float offsetIn)
            : NeutralProcessor (BusesProperties()
                                    .withInput ("In", juce::AudioChannelSet::canonicalChannelSet (ins), true)
                                    .withOutput ("Out", juce::AudioChannelSet::canonicalChannelSet (outs), true)),
              scale (scaleIn), offset (offsetIn)
        {
        }

        const juce::String getName() const override { return "Affine"; }
        void prepareToPlay (double, int) override {}
        void releaseResources() override {}
        using juce::AudioProcessor::processBlock;

        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
        {
            const auto ins = getTotalNumInputChannels();
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                float sum = 0.0f;
                for (int c = 0; c < ins; ++c)
                    sum += buffer.getSample (c, i);
                for (int c = 0; c < getTotalNumOutputChannels(); ++c)
                    buffer.setSample (c, i, scale * sum + offset);
            }
        }

    private:
        const float scale, offset;
    };

    struct NodeSpec { juce::uint32 id; int ins, outs; float scale, offset; };
    struct Wire { juce::uint32 from; int fromChannel; juce::uint32 to; int toChannel; };

    constexpr juce::uint32 inputId = 100000, outputId = 100001;

    // Builds the graph in the order given (the graph itself sorts nodes by id),
    // feeds 1.0 on its one input and returns its one output, block by block:
    // a wrong sequence can leave a buffer to the next block.
    std::vector<float> render (const std::vector<NodeSpec>& nodes, const std::vector<Wire>& wires)
    {
        Graph graph;
        graph.setPlayConfigDetails (1, 1, 48000.0, 16);
        graph.addNode (std::make_unique<Graph::AudioGraphIOProcessor> (Graph::AudioGraphIOProcessor::audioInputNode),
                       NodeID (inputId), Graph::UpdateKind::async);
        graph.addNode (std::make_unique<Graph::AudioGraphIOProcessor> (Graph::AudioGraphIOProcessor::audioOutputNode),
                       NodeID (outputId), Graph::UpdateKind::async);
        for (auto& n : nodes)
            EXPECT_NE (graph.addNode (std::make_unique<Affine> (n.ins, n.outs, n.scale, n.offset), NodeID (n.id),
                                      Graph::UpdateKind::async), nullptr);
        for (auto& w : wires)
            EXPECT_TRUE (graph.addConnection ({ { NodeID (w.from), w.fromChannel }, { NodeID (w.to), w.toChannel } },
                                              Graph::UpdateKind::async));
        // Built once, here, on the message thread.
        graph.prepareToPlay (48000.0, 16);

        juce::AudioBuffer<float> buffer (1, 16);
        juce::MidiBuffer midi;
        std::vector<float> result;
        for (int block = 0; block < 3; ++block)
        {
            buffer.clear();
            for (int i = 0; i < 16; ++i)
                buffer.setSample (0, i, 1.0f);
            graph.processBlock (buffer, midi);
            result.push_back (buffer.getSample (0, 15));
        }
        graph.releaseResources();
        return result;
    }
}

TEST (GraphRender, NodesRunAfterWhatTheyReadAndSharedBuffersStayIntact)
{
    struct Case
    {
        const char* what;
        std::vector<NodeSpec> nodes;
        std::vector<Wire> wires;
        float expected;
    };

    const std::vector<Case> cases {
        // Each node reads from one with a higher id: the id order is the
        // reverse of the order they must run in. 1 -> 3 -> 7 -> 15.
        { "a chain against the id order",
          { { 1, 1, 1, 2.0f, 1.0f }, { 2, 1, 1, 2.0f, 1.0f }, { 3, 1, 1, 2.0f, 1.0f } },
          { { inputId, 0, 3, 0 }, { 3, 0, 2, 0 }, { 2, 0, 1, 0 }, { 1, 0, outputId, 0 } },
          15.0f },
        // The source (id 5) feeds a node that runs first and may reuse its
        // buffer (id 1: x10) and one that runs later (id 9: +100); the sum
        // node (id 3) reads both. 10*3 + (3+100) = 133, never 10*3 + (30+100).
        { "a buffer a later node still reads",
          { { 5, 1, 1, 2.0f, 1.0f }, { 1, 1, 1, 10.0f, 0.0f }, { 9, 1, 1, 1.0f, 100.0f }, { 3, 2, 1, 1.0f, 0.0f } },
          { { inputId, 0, 5, 0 }, { 5, 0, 1, 0 }, { 5, 0, 9, 0 }, { 1, 0, 3, 0 }, { 9, 0, 3, 1 }, { 3, 0, outputId, 0 } },
          133.0f },
        // One output read into both input channels of one node and by no
        // one after it: the first channel may not take the buffer over while
        // the second still has to read it. 3 + 3 = 6, never 3 + 0.
        { "one output into two channels of one node",
          { { 4, 1, 1, 2.0f, 1.0f }, { 2, 2, 2, 1.0f, 0.0f } },
          { { inputId, 0, 4, 0 }, { 4, 0, 2, 0 }, { 4, 0, 2, 1 }, { 2, 0, outputId, 0 } },
          6.0f },
    };

    for (auto& c : cases)
        for (auto value : render (c.nodes, c.wires))
            EXPECT_FLOAT_EQ (value, c.expected) << c.what;

    // A chain far deeper than a stack of calls would like, against the id
    // order, each node adding one.
    constexpr int depth = 3000;
    std::vector<NodeSpec> chain;
    std::vector<Wire> wires { { inputId, 0, (juce::uint32) depth, 0 } };
    for (juce::uint32 id = depth; id >= 1; --id)
    {
        chain.push_back ({ id, 1, 1, 1.0f, 1.0f });
        wires.push_back ({ id, 0, id > 1 ? id - 1 : outputId, 0 });
    }
    for (auto value : render (chain, wires))
        EXPECT_FLOAT_EQ (value, 1.0f + depth) << "a deep chain";
}

// Removing a node takes every connection it had, in both directions, and
// nothing else; the bookkeeping survives connections removed and made again.
TEST (GraphRender, ARemovedNodeTakesItsConnectionsAndNoOthers)
{
    Graph graph;
    graph.setPlayConfigDetails (2, 2, 48000.0, 16);
    std::vector<NodeID> ids;
    for (juce::uint32 id = 1; id <= 5; ++id)
        ids.push_back (graph.addNode (std::make_unique<Affine> (2, 2, 1.0f, 0.0f), NodeID (id), Graph::UpdateKind::async)->nodeID);

    auto connect = [&] (int from, int to, int channel)
    {
        return graph.addConnection ({ { ids[(size_t) from], channel }, { ids[(size_t) to], channel } }, Graph::UpdateKind::async);
    };
    // 0 -> 1 -> 2, 1 -> 3 on both channels, 4 -> 1 on one; one removed and made again.
    for (int channel : { 0, 1 })
    {
        EXPECT_TRUE (connect (0, 1, channel));
        EXPECT_TRUE (connect (1, 2, channel));
        EXPECT_TRUE (connect (1, 3, channel));
    }
    EXPECT_TRUE (connect (4, 1, 0));
    EXPECT_TRUE (graph.removeConnection ({ { ids[1], 1 }, { ids[3], 1 } }, Graph::UpdateKind::async));
    EXPECT_TRUE (connect (1, 3, 1));
    EXPECT_TRUE (connect (0, 2, 0));

    EXPECT_TRUE (graph.disconnectNode (ids[1], Graph::UpdateKind::async));
    for (auto& c : graph.getConnections())
        EXPECT_TRUE (c.source.nodeID != ids[1] && c.destination.nodeID != ids[1])
            << c.source.nodeID.uid << " -> " << c.destination.nodeID.uid;
    EXPECT_EQ (graph.getConnections().size(), 1u) << "only 0 -> 2 stays";

    // Wired again and removed as a node: the same holds.
    EXPECT_TRUE (connect (0, 1, 0));
    EXPECT_TRUE (connect (1, 3, 0));
    EXPECT_NE (graph.removeNode (ids[1], Graph::UpdateKind::async), nullptr);
    EXPECT_EQ (graph.getConnections().size(), 1u);
    EXPECT_TRUE (graph.isConnected (ids[0], ids[2]));
}
