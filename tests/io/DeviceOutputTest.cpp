// What the audio device's output buffers hold while the engine renders a block.
// A sound server may read a client's outputs while the client is still in its
// callback (JACK plays a late client's ports on as they are), so at every moment
// they hold a finished mix or silence, never the device's inputs.
#include "dsp/NeutralProcessor.h"
#include "tests/engine/EngineTestSupport.h"

#include <cmath>

using namespace enginetest;

namespace
{
    // A node of the graph that, while the graph renders, looks at the output
    // buffers the device handed to this block.
    class OutputWatcher final : public NeutralProcessor
    {
    public:
        OutputWatcher (FakeAudioDevice& d, const std::vector<std::vector<float>>& in)
            : NeutralProcessor (BusesProperties()), device (d), inputs (in) {}

        const juce::String getName() const override { return "OutputWatcher"; }
        void prepareToPlay (double, int) override {}
        void releaseResources() override {}
        using juce::AudioProcessor::processBlock;

        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override
        {
            const auto* outputs = device.outputsInCallback();
            if (outputs == nullptr)
                return;
            ++blocksWatched;
            for (size_t ch = 0; ch < outputs->size() && ch < inputs.size(); ++ch)
                if ((*outputs)[ch] == inputs[ch])
                    ++outputsHoldingTheirInput;
        }

        int blocksWatched = 0;
        int outputsHoldingTheirInput = 0;

    private:
        FakeAudioDevice& device;
        const std::vector<std::vector<float>>& inputs;
    };
}

class DeviceOutput : public EngineTest {};

TEST_F (DeviceOutput, WhileABlockRendersTheDeviceOutputsNeverHoldItsInputs)
{
    // A session as it plays: "入力 1" (input 1) goes to the send plug-in only,
    // the channels of the multi-output plug-in to the master.
    auto* device = useFakeDevice ("Fake 2x2");
    ASSERT_NE (device, nullptr);
    buildBridgeChannels (*engine, 2);
    engine->stopTimer();

    // Noise on input 1, a 480 Hz sine on input 2: nothing in the session makes
    // either of them on an output.
    std::vector<std::vector<float>> inputs (2, std::vector<float> (256));
    juce::Random random (17);
    juce::int64 frame = 0;
    auto nextInputs = [&]
    {
        for (size_t i = 0; i < 256; ++i, ++frame)
        {
            inputs[0][i] = random.nextFloat() - 0.5f;
            inputs[1][i] = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 480.0 * (double) frame / 48000.0);
        }
    };

    auto watcher = std::make_unique<OutputWatcher> (*device, inputs);
    auto* watching = watcher.get();
    ASSERT_NE (engine->addNodeToGraph (std::move (watcher)), nullptr);

    constexpr int blocks = 16;
    for (int b = 0; b < blocks; ++b)
    {
        nextInputs();
        const auto outputs = device->process (inputs);
        // What the device finally plays is the mix of the multi-output
        // plug-in's constants, not an input.
        ASSERT_EQ (outputs.size(), 2u);
        EXPECT_NE (outputs[0], inputs[0]);
        EXPECT_NE (outputs[1], inputs[1]);
    }

    EXPECT_EQ (watching->blocksWatched, blocks) << "the watcher did not run inside every block";
    EXPECT_EQ (watching->outputsHoldingTheirInput, 0)
        << "device outputs that held the raw inputs while the block rendered";
}
