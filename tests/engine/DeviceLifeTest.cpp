// The audio device after start-up: a device that vanishes and comes back.
#include "EngineTestSupport.h"

using namespace enginetest;

namespace
{
    const juce::String u8 (const char* t) { return juce::String::fromUTF8 (t); }

    // A type with one device, "Card", that can vanish (unplugged, its server
    // killed) and come back, and whose opens can be refused for a while after
    // it is listed again (a sound server that is still starting, or too slow to
    // answer on a loaded machine). Message thread only.
    class ReturningDeviceType : public juce::AudioIODeviceType
    {
    public:
        ReturningDeviceType() : juce::AudioIODeviceType ("Returning") {}

        void scanForDevices() override {}
        juce::StringArray getDeviceNames (bool) const override { return present ? juce::StringArray { "Card" } : juce::StringArray(); }
        int getDefaultDeviceIndex (bool) const override { return 0; }
        int getIndexOfDevice (juce::AudioIODevice* device, bool) const override
        {
            return device != nullptr && present && device->getName() == "Card" ? 0 : -1;
        }
        bool hasSeparateInputsAndOutputs() const override { return false; }
        juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String&) override
        {
            if (! present || outputName != "Card")
                return nullptr;
            ++creations;
            const bool refuse = refusals > 0;
            refusals -= refuse ? 1 : 0;
            return new Device (refuse);
        }

        bool present = true;
        int refusals = 0;    // opens still to refuse
        int creations = 0;   // devices the manager asked for

    private:
        struct Device : public FakeAudioDevice
        {
            explicit Device (bool refuseOpen) : FakeAudioDevice ("Card", 2, 2, "Returning"), refuse (refuseOpen) {}
            juce::String open (const juce::BigInteger& ins, const juce::BigInteger& outs, double rate, int block) override
            {
                return refuse ? juce::String ("the server does not answer") : FakeAudioDevice::open (ins, outs, rate, block);
            }
            const bool refuse;
        };
    };
}

class DeviceLife : public EngineTest
{
protected:
    ReturningDeviceType* useReturningDevice()
    {
        ReturningDeviceType* type = nullptr;
        engine.reset();
        engine = std::make_unique<AudioEngine> (AudioEngine::DeviceStart::now, [&] (juce::AudioDeviceManager& manager)
        {
            auto owned = std::make_unique<ReturningDeviceType>();
            type = owned.get();
            manager.addAudioDeviceType (std::move (owned));
        });
        auto& manager = engine->deviceManager;
        manager.setCurrentAudioDeviceType ("Returning", true);
        auto setup = manager.getAudioDeviceSetup();
        setup.inputDeviceName = setup.outputDeviceName = "Card";
        manager.setAudioDeviceSetup (setup, true);
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return engine->lastDeviceName == "Card"; }));
        return type;
    }
};

// Whatever happens to the attempts in between, a device that comes back is
// opened again: an attempt that finds the device listed but cannot open it yet
// is followed by the next one.
TEST_F (DeviceLife, ALostDeviceIsOpenedAgainAfterAnAttemptFailed)
{
    auto* type = useReturningDevice();
    ASSERT_NE (type, nullptr);
    auto* card = dynamic_cast<FakeAudioDevice*> (engine->deviceManager.getCurrentAudioDevice());
    ASSERT_NE (card, nullptr);
    ASSERT_TRUE (card->isPlaying());

    // The device goes: it closes by itself, as a client of a killed server does.
    type->present = false;
    card->close();
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return engine->deviceStatus.startsWith (u8 ("オーディオデバイスが失われました")); }))
        << engine->deviceStatus;

    // It is listed again, but refuses the first open.
    type->refusals = 1;
    type->present = true;
    // Each attempt comes a second after the last; only a lost device that is
    // never reopened reaches the bound.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return type->creations >= 1; }, 10000)) << "no attempt to reopen the device";
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return engine->deviceStatus.startsWith (u8 ("オーディオデバイスを開き直しました")); }, 10000))
        << engine->deviceStatus;
    EXPECT_EQ (type->creations, 2) << "one refused attempt, then the one that opened it";

    // It runs the engine again, on every channel, as the same device as before.
    auto* again = dynamic_cast<FakeAudioDevice*> (engine->deviceManager.getCurrentAudioDevice());
    ASSERT_NE (again, nullptr);
    EXPECT_TRUE (again->isPlaying());
    EXPECT_EQ (again->getName(), "Card");
    EXPECT_EQ (again->getActiveInputChannels().countNumberOfSetBits(), 2);
    EXPECT_EQ (engine->deviceManager.getAudioDeviceSetup().inputDeviceName, "Card");
}
