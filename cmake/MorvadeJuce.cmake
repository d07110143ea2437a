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

include(${CMAKE_CURRENT_LIST_DIR}/PatchedModule.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/JuceProcessorsPatch.cmake)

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
# A window with the system's title bar closes the program's open menu or list
# whenever the X server says the window was configured, since that is how the
# framework learns that the title bar is being dragged. A window manager also
# sends such a notice when it only raises or focuses the window, and on a busy
# machine the one for the click that opened a list arrives after the list is
# up: the list the user just opened closed by itself. The copy closes it only
# when the window really moved or changed its size.
file(READ "${juce_gui_source}/native/x11/juce_linux_XWindowSystem.cpp" x11_window_system_code)
set(dismiss_at_every_configure [=[
    peer->updateWindowBounds();
    peer->updateBorderSize();
    peer->handleMovedOrResized();

    // if the native title bar is dragged, need to tell any active menus, etc.
    if ((peer->getStyleFlags() & ComponentPeer::windowHasTitleBar) != 0)
        dismissBlockingModals (peer);
]=])
set(dismiss_when_moved [=[
    const auto boundsBefore = peer->getBounds();
    peer->updateWindowBounds();
    peer->updateBorderSize();
    peer->handleMovedOrResized();

    // if the native title bar is dragged, need to tell any active menus, etc.
    // A notice that leaves the window where it was drags nothing.
    if ((peer->getStyleFlags() & ComponentPeer::windowHasTitleBar) != 0 && peer->getBounds() != boundsBefore)
        dismissBlockingModals (peer);
]=])

set(gui_patch_found TRUE)
foreach(piece always_ticking_repaint always_ticking_vblank repaint_manager_repaint)
    string(FIND "${linux_windowing_code}" "${${piece}}" at)
    if(at LESS 0)
        set(gui_patch_found FALSE)
    endif()
endforeach()
string(FIND "${x11_window_system_code}" "${dismiss_at_every_configure}" at)
if(at LESS 0)
    set(gui_patch_found FALSE)
endif()
if(gui_patch_found AND NOT WIN32)
    string(REPLACE "${always_ticking_repaint}" "${waking_repaint}" linux_windowing_code "${linux_windowing_code}")
    string(REPLACE "${always_ticking_vblank}" "${resting_vblank}" linux_windowing_code "${linux_windowing_code}")
    string(REPLACE "${repaint_manager_repaint}" "${repaint_manager_at_rest}" linux_windowing_code "${linux_windowing_code}")
    string(REPLACE "${dismiss_at_every_configure}" "${dismiss_when_moved}" x11_window_system_code "${x11_window_system_code}")
    morvade_copy_patched_module("${juce_gui_source}" "${patched_gui}"
        "native/juce_linux_Windowing.cpp" "${linux_windowing_code}"
        "native/x11/juce_linux_XWindowSystem.cpp" "${x11_window_system_code}")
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
