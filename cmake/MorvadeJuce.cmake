# JUCE's modules compiled once into one static library. Everything of ours links
# it; the module sources are kept private so that no consumer compiles them again,
# and the include paths and definitions are re-exported by hand.

# The codec libraries that Debian's JUCE leaves out of its modules; morvade_codecs
# carries them for the program and the fixture plug-ins alike.
add_library(morvade_codecs INTERFACE)
if(WIN32)
    # Static Windows builds: the archives by their full paths (link directories
    # of a static library's private dependencies do not reach the modules that
    # link it), each ahead of the ones it needs; FLAC's headers must not ask for
    # its DLL.
    pkg_check_modules(MORVADE_CODECS REQUIRED
        zlib libpng libjpeg flac vorbis vorbisenc vorbisfile ogg)
    target_include_directories(morvade_codecs INTERFACE ${MORVADE_CODECS_STATIC_INCLUDE_DIRS})
    foreach(codec vorbisfile vorbisenc vorbis FLAC ogg png16 jpeg z)
        find_library(MORVADE_CODEC_${codec} NAMES lib${codec}.a
            HINTS ${MORVADE_CODECS_STATIC_LIBRARY_DIRS} REQUIRED)
        target_link_libraries(morvade_codecs INTERFACE ${MORVADE_CODEC_${codec}})
    endforeach()
    target_compile_definitions(morvade_codecs INTERFACE FLAC__NO_DLL)
else()
    pkg_check_modules(MORVADE_CODECS REQUIRED IMPORTED_TARGET
        zlib libpng libjpeg flac vorbis vorbisenc vorbisfile ogg)
    target_link_libraries(morvade_codecs INTERFACE PkgConfig::MORVADE_CODECS)
endif()

add_library(morvade_juce STATIC)
set_target_properties(morvade_juce PROPERTIES POSITION_INDEPENDENT_CODE ON)

target_link_libraries(morvade_juce
    PRIVATE
        juce::juce_core
        juce::juce_events
        juce::juce_data_structures
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_gui_extra
        juce::juce_audio_basics
        juce::juce_audio_devices
        juce::juce_audio_formats
        juce::juce_audio_processors
        juce::juce_audio_utils
        juce::juce_dsp
    PUBLIC
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags
        morvade_codecs)

# JUCE 7.0.5's KnownPluginList::recreateFromXml hands each saved type to addType,
# which compares it with every type already listed and moves them all to put it
# in front: reading "plugins.xml" takes time with the square of its entries (a
# list of 20,000 takes minutes). The program compiles juce_audio_processors from
# a copy in which recreateFromXml drops the duplicates through a sorted index in
# one pass and fills the list at once, with the same result: the types last to
# first as addType leaves them, a later duplicate's data in the earlier one's
# place. Only the definition changes, no header. A JUCE without that code is
# used as it is.
set(juce_processors_source "${JUCE_MODULES_DIR}/juce_audio_processors")
set(patched_processors "${CMAKE_BINARY_DIR}/patched-juce/juce_audio_processors")
file(READ "${juce_processors_source}/scanning/juce_KnownPluginList.cpp" known_list_code)
set(quadratic_read [=[
        for (auto* e : xml.getChildIterator())
        {
            PluginDescription info;

            if (e->hasTagName ("BLACKLISTED"))
                blacklist.add (e->getStringAttribute ("id"));
            else if (info.loadFromXml (*e))
                addType (info);
        }]=])
set(linear_read [=[
        Array<PluginDescription> loaded;
        std::map<std::tuple<String, int, int>, int> firstIndex;

        for (auto* e : xml.getChildIterator())
        {
            PluginDescription info;

            if (e->hasTagName ("BLACKLISTED"))
            {
                blacklist.add (e->getStringAttribute ("id"));
            }
            else if (info.loadFromXml (*e))
            {
                const auto key = std::make_tuple (info.fileOrIdentifier, info.deprecatedUid, info.uniqueId);
                const auto found = firstIndex.find (key);

                if (found != firstIndex.end())
                {
                    loaded.getReference (found->second) = info;
                }
                else
                {
                    firstIndex.emplace (key, loaded.size());
                    loaded.add (info);
                }
            }
        }

        if (! loaded.isEmpty())
        {
            {
                ScopedLock lock (typesArrayLock);
                types.ensureStorageAllocated (loaded.size());

                for (int i = loaded.size(); --i >= 0;)
                    types.add (loaded.getReference (i));
            }

            sendChangeMessage();
        }]=])
string(FIND "${known_list_code}" "${quadratic_read}" quadratic_read_at)

# Each hosted VST3 plug-in hands the parameter values that its processor
# reports on the audio thread to its edit controller on the message thread. In
# JUCE 7.0.5 a 60 Hz timer per plug-in looks for such values, so every loaded
# plug-in wakes the program 60 times a second even when nothing changes. On
# Linux the copy wakes the message loop instead through a pipe of the plug-in's
# own, once per batch of values: the audio thread writes one byte to it (no
# allocation, no lock, no wait) and the loop hands the values over. Elsewhere,
# and when the pipe cannot be made, the timer stays.
file(READ "${juce_processors_source}/format_types/juce_VST3PluginFormat.cpp" vst3_host_code)
set(polling_dispatcher [=[
class EditControllerParameterDispatcher  : private Timer
{
public:
    ~EditControllerParameterDispatcher() override { stopTimer(); }

    void push (Steinberg::int32 index, float value)
    {
        if (controller == nullptr)
            return;

        if (MessageManager::getInstance()->isThisTheMessageThread())
            controller->setParamNormalized (cache.getParamID (index), value);
        else
            cache.set (index, value);
    }

    void start (Vst::IEditController& controllerIn)
    {
        controller = &controllerIn;
        cache = CachedParamValues { getAllParamIDs (controllerIn) };
        startTimerHz (60);
    }
]=])
set(waking_dispatcher [=[
class EditControllerParameterDispatcher  : private Timer
{
public:
    ~EditControllerParameterDispatcher() override
    {
        stopTimer();
       #if JUCE_LINUX || JUCE_BSD
        closeWake();
       #endif
    }

    void push (Steinberg::int32 index, float value)
    {
        if (controller == nullptr)
            return;

        if (MessageManager::getInstance()->isThisTheMessageThread())
        {
            controller->setParamNormalized (cache.getParamID (index), value);
        }
        else
        {
            cache.set (index, value);
           #if JUCE_LINUX || JUCE_BSD
            wakeMessageThread();
           #endif
        }
    }

    void start (Vst::IEditController& controllerIn)
    {
        controller = &controllerIn;
        cache = CachedParamValues { getAllParamIDs (controllerIn) };
       #if JUCE_LINUX || JUCE_BSD
        if (openWake())
            return;
       #endif
        startTimerHz (60);
    }

private:
   #if JUCE_LINUX || JUCE_BSD
    // The pipe's reading end is watched by the message loop. A callback that the
    // loop collected before the dispatcher went finds the state expired.
    struct Wake
    {
        std::atomic<bool> pending { false };
        int fds[2] { -1, -1 };
    };

    bool openWake()
    {
        if (wake != nullptr)
            return true;

        auto state = std::make_shared<Wake>();

        if (::pipe2 (state->fds, O_CLOEXEC | O_NONBLOCK) != 0)
            return false;

        wake = state;
        LinuxEventLoop::registerFdCallback (state->fds[0],
                                            [this, weak = std::weak_ptr<Wake> (state)] (int fd)
                                            {
                                                const auto alive = weak.lock();

                                                if (alive == nullptr)
                                                    return;

                                                char bytes[64];
                                                while (::read (fd, bytes, sizeof (bytes)) > 0) {}
                                                alive->pending = false;
                                                flush();
                                            });
        return true;
    }

    void closeWake()
    {
        if (wake == nullptr)
            return;

        LinuxEventLoop::unregisterFdCallback (wake->fds[0]);
        ::close (wake->fds[0]);
        ::close (wake->fds[1]);
        wake = nullptr;
    }

    // Audio thread: one byte per batch, until the message loop has looked.
    void wakeMessageThread()
    {
        if (auto* w = wake.get(); w != nullptr && ! w->pending.exchange (true))
        {
            const char byte = 0;
            [[maybe_unused]] auto written = ::write (w->fds[1], &byte, 1);
        }
    }

    std::shared_ptr<Wake> wake;
   #endif

public:
]=])
string(FIND "${vst3_host_code}" "${polling_dispatcher}" polling_dispatcher_at)

if(quadratic_read_at GREATER_EQUAL 0 OR polling_dispatcher_at GREATER_EQUAL 0)
    file(COPY "${juce_processors_source}/" DESTINATION "${patched_processors}")
    if(quadratic_read_at GREATER_EQUAL 0)
        string(REPLACE "${quadratic_read}" "${linear_read}" known_list_code "${known_list_code}")
        file(WRITE "${patched_processors}/scanning/juce_KnownPluginList.cpp" "${known_list_code}")
    endif()
    if(polling_dispatcher_at GREATER_EQUAL 0)
        string(REPLACE "${polling_dispatcher}" "${waking_dispatcher}" vst3_host_code "${vst3_host_code}")
        file(WRITE "${patched_processors}/format_types/juce_VST3PluginFormat.cpp" "${vst3_host_code}")
    endif()
    set_source_files_properties("${juce_processors_source}/juce_audio_processors.cpp" PROPERTIES HEADER_FILE_ONLY TRUE)
    target_sources(morvade_juce PRIVATE "${patched_processors}/juce_audio_processors.cpp")
endif()

# On Linux every window of JUCE 7.0.5 has a timer at the display's refresh rate
# (100 Hz where the display names none) that hands its pending repaints to the
# painter, and it runs for as long as the window exists: an idle program wakes
# a hundred times a second per window. The program compiles juce_gui_basics
# from a copy in which a window's timer stops once nothing waits to be painted,
# no paint is still on its way to the server, the window's back buffer has been
# let go (three seconds after the last paint) and nobody listens for its blanks;
# the next repaint starts it again. A JUCE without that code is used as it is.
set(juce_gui_source "${JUCE_MODULES_DIR}/juce_gui_basics")
set(patched_gui "${CMAKE_BINARY_DIR}/patched-juce/juce_gui_basics")
file(READ "${juce_gui_source}/native/juce_linux_Windowing.cpp" linux_windowing_code)
set(always_ticking_repaint [=[
    void repaint (const Rectangle<int>& area) override
    {
        if (repainter != nullptr)
            repainter->repaint (area.getIntersection (bounds.withZeroOrigin()));
    }
]=])
set(waking_repaint [=[
    void repaint (const Rectangle<int>& area) override
    {
        if (repainter != nullptr)
            repainter->repaint (area.getIntersection (bounds.withZeroOrigin()));

        if (! vBlankManager.isTimerRunning())
            updateVBlankTimer();
    }
]=])
set(always_ticking_vblank [=[
    void onVBlank()
    {
        vBlankListeners.call ([] (auto& l) { l.onVBlank(); });

        if (repainter != nullptr)
            repainter->dispatchDeferredRepaints();
    }
]=])
set(resting_vblank [=[
    void onVBlank()
    {
        vBlankListeners.call ([] (auto& l) { l.onVBlank(); });

        if (repainter != nullptr)
            repainter->dispatchDeferredRepaints();

        if (vBlankListeners.isEmpty() && (repainter == nullptr || repainter->isAtRest()))
            vBlankManager.stopTimer();
    }
]=])
set(repaint_manager_repaint [=[
        void repaint (Rectangle<int> area)
        {
            regionsNeedingRepaint.add (area * peer.currentScaleFactor);
        }
]=])
set(repaint_manager_at_rest [=[
        void repaint (Rectangle<int> area)
        {
            regionsNeedingRepaint.add (area * peer.currentScaleFactor);
        }

        bool isAtRest() const
        {
            return regionsNeedingRepaint.isEmpty() && image.isNull()
                && XWindowSystem::getInstance()->getNumPaintsPendingForWindow (peer.windowH) == 0;
        }
]=])
set(gui_patch_found TRUE)
foreach(piece always_ticking_repaint always_ticking_vblank repaint_manager_repaint)
    string(FIND "${linux_windowing_code}" "${${piece}}" at)
    if(at LESS 0)
        set(gui_patch_found FALSE)
    endif()
endforeach()
if(gui_patch_found AND NOT WIN32)
    file(COPY "${juce_gui_source}/" DESTINATION "${patched_gui}")
    string(REPLACE "${always_ticking_repaint}" "${waking_repaint}" linux_windowing_code "${linux_windowing_code}")
    string(REPLACE "${always_ticking_vblank}" "${resting_vblank}" linux_windowing_code "${linux_windowing_code}")
    string(REPLACE "${repaint_manager_repaint}" "${repaint_manager_at_rest}" linux_windowing_code "${linux_windowing_code}")
    file(WRITE "${patched_gui}/native/juce_linux_Windowing.cpp" "${linux_windowing_code}")
    set_source_files_properties("${juce_gui_source}/juce_gui_basics.cpp" PROPERTIES HEADER_FILE_ONLY TRUE)
    target_sources(morvade_juce PRIVATE "${patched_gui}/juce_gui_basics.cpp")
endif()

target_compile_definitions(morvade_juce
    PUBLIC
        JUCE_PLUGINHOST_VST3=1
        JUCE_PLUGINHOST_VST=0
        JUCE_PLUGINHOST_LADSPA=0
        JUCE_PLUGINHOST_LV2=0
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_USE_DARK_SPLASH_SCREEN=1
        JUCE_REPORT_APP_USAGE=0
        JUCE_APPLICATION_NAME_STRING="MORVADE"
        JUCE_APPLICATION_VERSION_STRING="${PROJECT_VERSION}"
        JUCE_STANDALONE_APPLICATION=1
        JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)

# The audio device types each system offers: ALSA and JACK on Linux; WASAPI
# ("Windows Audio") and DirectSound on Windows, where the framework has them on by
# default. ASIO needs Steinberg's SDK, which Debian does not ship.
if(WIN32)
    target_compile_definitions(morvade_juce PUBLIC JUCE_ASIO=0)
else()
    target_compile_definitions(morvade_juce PUBLIC JUCE_ALSA=1 JUCE_JACK=1)
endif()

target_include_directories(morvade_juce INTERFACE
    $<TARGET_PROPERTY:morvade_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(morvade_juce INTERFACE
    $<TARGET_PROPERTY:morvade_juce,COMPILE_DEFINITIONS>)
target_compile_options(morvade_juce PRIVATE -w)
morvade_framework_compile_options(morvade_juce)
