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

include(${CMAKE_CURRENT_LIST_DIR}/JuceProcessorsPatch.cmake)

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
