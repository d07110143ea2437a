// The audio device after start-up: a device that vanishes and comes back, and
// the names of the threads that the device's audio runs on.
#include "EngineTestSupport.h"

#include "dsp/ChannelStripProcessor.h"

#include <map>
#include <string>
#if JUCE_WINDOWS
 #include <windows.h>
 #include <tlhelp32.h>
#else
 #include <unistd.h>
#endif

using namespace enginetest;

namespace
{
    const juce::String u8 (const char* t) { return juce::String::fromUTF8 (t); }

    // How many threads of this process carry each name (as the system's tools show them).
   #if JUCE_WINDOWS
    // On Windows a thread's name is its description, read through the call
    // that Windows 10 (1607) added; it is looked up as the program looks up
    // the call that sets it.
    std::string descriptionOf (HANDLE thread)
    {
        using GetDescription = HRESULT (WINAPI*) (HANDLE, PWSTR*);
        const auto getDescription = reinterpret_cast<GetDescription> (reinterpret_cast<void*> (
            GetProcAddress (GetModuleHandleW (L"kernel32.dll"), "GetThreadDescription")));
        if (getDescription == nullptr)
            return "(no thread descriptions)";
        PWSTR wide = nullptr;
        if (FAILED (getDescription (thread, &wide)) || wide == nullptr)
            return "(unreadable)";
        const auto name = juce::String (wide).toStdString();
        LocalFree (wide);
        return name;
    }

    std::map<std::string, int> threadNames()
    {
        std::map<std::string, int> names;
        const auto snapshot = CreateToolhelp32Snapshot (TH32CS_SNAPTHREAD, 0);
        if (snapshot == INVALID_HANDLE_VALUE)
            return names;
        THREADENTRY32 entry {};
        entry.dwSize = sizeof (entry);
        for (auto more = Thread32First (snapshot, &entry); more; more = Thread32Next (snapshot, &entry))
        {
            if (entry.th32OwnerProcessID != GetCurrentProcessId())
                continue;
            if (const auto thread = OpenThread (THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID))
            {
                ++names[descriptionOf (thread)];
                CloseHandle (thread);
            }
        }
        CloseHandle (snapshot);
        return names;
    }

    std::string callingThreadName()
    {
        return descriptionOf (GetCurrentThread());
    }
   #else
    std::map<std::string, int> threadNames()
    {
        std::map<std::string, int> names;
        for (auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
            ++names[task.getChildFile ("comm").loadFileAsString().trim().toStdString()];
        return names;
    }

    std::string callingThreadName()
    {
        return juce::File ("/proc/thread-self/comm").loadFileAsString().trim().toStdString();
    }
   #endif

    std::string describe (const std::map<std::string, int>& names)
    {
        std::string text;
        for (auto& [name, count] : names)
            text += "\"" + name + "\" x" + std::to_string (count) + " ";
        return text;
    }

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

    // It is listed again, but refuses the first open. Opening it at start
    // already asked the type for devices: only those asked for since count.
    const auto createdBefore = type->creations;
    type->refusals = 1;
    type->present = true;
    // Each attempt comes a second after the last; only a lost device that is
    // never reopened reaches the bound.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return type->creations > createdBefore; }, 10000)) << "no attempt to reopen the device";
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return engine->deviceStatus.startsWith (u8 ("オーディオデバイスを開き直しました")); }, 10000))
        << engine->deviceStatus;
    EXPECT_EQ (type->creations - createdBefore, 2) << "one refused attempt, then the one that opened it (" << createdBefore << " asked for before the loss)";

    // It runs the engine again, on every channel, as the same device as before.
    auto* again = dynamic_cast<FakeAudioDevice*> (engine->deviceManager.getCurrentAudioDevice());
    ASSERT_NE (again, nullptr);
    EXPECT_TRUE (again->isPlaying());
    EXPECT_EQ (again->getName(), "Card");
    EXPECT_EQ (again->getActiveInputChannels().countNumberOfSetBits(), 2);
    EXPECT_EQ (engine->deviceManager.getAudioDeviceSetup().inputDeviceName, "Card");
}

// A device that calls back on a thread of its own gets it named for what it
// does; the blocks that a test drives on the message thread leave that
// thread's name alone.
TEST_F (DeviceLife, TheThreadADeviceCallsBackOnIsNamedForTheAudio)
{
    auto* device = useFakeDevice ("Fake 2x2");
    ASSERT_NE (device, nullptr);
    const auto ownName = callingThreadName();
    run (*device, dcInputs (2, 256, 0, 0.1f), 2);
    EXPECT_EQ (callingThreadName(), ownName);
    EXPECT_EQ (threadNames().count ("audio process"), 0u);

    device->startRealTime ({});
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return device->getRealTimeBlocks() > 2; }, 10000));
    const auto names = threadNames();
    EXPECT_EQ (names.count ("audio process") ? names.at ("audio process") : 0, 1) << describe (names);
    EXPECT_EQ (callingThreadName(), ownName);
    device->stopRealTime();
}

#if JUCE_LINUX
// A JACK device opened at start on a thread of the engine's own, as the program
// opens it: the client library's threads say whose they are, and the one that
// runs the audio is named for it. None carries the opener's name.
TEST_F (DeviceLife, TheThreadsOfAJackDeviceSayWhatTheyDo)
{
    const auto name = jackDeviceName();
    if (name.isEmpty())
        SKIP_WITHOUT_SERVICE ("no JACK server");

    engine.reset();
    ASSERT_TRUE (writeJackSession (name));
    const auto ownName = callingThreadName();
    engine = std::make_unique<AudioEngine> (AudioEngine::DeviceStart::inBackground);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! engine->isDeviceOpening(); }, 30000));
    ASSERT_EQ (engine->deviceManager.getCurrentAudioDeviceType(), "JACK");
    buildBridgeChannels (*engine, 2);
    auto* room = findChannel (*engine, u8 ("連結ルーム"));
    ASSERT_NE (room, nullptr);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return room->strip->peakL.load() > 0.0f; }, 30000)) << "the device runs no callbacks";

    const auto names = threadNames();
    EXPECT_EQ (names.count ("audio process") ? names.at ("audio process") : 0, 1) << describe (names);
    EXPECT_GE (names.count ("audio device") ? names.at ("audio device") : 0, 1) << "the client's event thread: " << describe (names);
    EXPECT_EQ (names.count ("device opener"), 0u) << describe (names);
    EXPECT_EQ (callingThreadName(), ownName);
}
#endif
