#pragma once

#include "persistence/PluginLibrary.h"
#include "tests/support/TestSupport.h"

#include <initializer_list>

// Readable failure messages for lists of names.
namespace juce
{
    inline void PrintTo (const StringArray& list, std::ostream* os)
    {
        *os << "[" << list.joinIntoString (" | ") << "]";
    }
}

namespace scantest
{
    // A fresh folder under the profile holding links to the named fixture bundles
    // (copies on Windows, where a link needs a privilege a user's account lacks).
    inline juce::File folderWith (const juce::String& folderName, std::initializer_list<const char*> bundles)
    {
        auto dir = testsupport::profileRoot().getChildFile (folderName);
        dir.deleteRecursively();
        dir.createDirectory();
        for (auto* name : bundles)
        {
            const auto bundle = testsupport::fixturePlugin (name);
            if (! bundle.isDirectory())
                ADD_FAILURE() << "fixture not built: " << bundle.getFullPathName();
           #if JUCE_WINDOWS
            bundle.copyDirectoryTo (dir.getChildFile (bundle.getFileName()));
           #else
            bundle.createSymbolicLink (dir.getChildFile (bundle.getFileName()), true);
           #endif
        }
        return dir;
    }

    // Runs a whole scan the way the program's timer does; returns the number of file steps.
    inline int scanToEnd (PluginLibrary& library, bool rescanAll)
    {
        if (! library.startPluginScan (rescanAll))
            return -1;
        int steps = 0;
        juce::String name;
        float progress = 0.0f;
        while (runPluginScanTick ([&] { ++steps; return library.scanNextPlugin (name, progress); }))
        {
        }
        library.finishPluginScan();
        return steps;
    }

    inline std::optional<juce::PluginDescription> findType (const PluginLibrary& library, const juce::String& name)
    {
        for (auto& type : library.knownPlugins.getTypes())
            if (type.name == name)
                return type;
        return std::nullopt;
    }

    // Scans these fixtures (only them) and returns the library that knows them.
    inline std::unique_ptr<PluginLibrary> libraryKnowing (std::initializer_list<const char*> bundles)
    {
        auto library = std::make_unique<PluginLibrary> (juce::FileSearchPath());
        library->vstFolders = { folderWith ("fixtures-" + juce::String (juce::Random::getSystemRandom().nextInt (1 << 30)),
                                            bundles).getFullPathName() };
        scanToEnd (*library, true);
        return library;
    }

    inline std::unique_ptr<juce::AudioPluginInstance> instantiate (PluginLibrary& library, const juce::String& name,
                                                                  double sampleRate = 48000.0, int blockSize = 256)
    {
        auto type = findType (library, name);
        if (! type)
        {
            ADD_FAILURE() << "not scanned: " << name;
            return nullptr;
        }
        juce::String error;
        auto instance = library.formatManager.createPluginInstance (*type, sampleRate, blockSize, error);
        if (instance == nullptr)
            ADD_FAILURE() << "cannot instantiate " << name << ": " << error;
        return instance;
    }
}
