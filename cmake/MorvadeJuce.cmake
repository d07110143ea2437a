# JUCE's modules compiled once into one static library. Everything of ours links
# it; the module sources are kept private so that no consumer compiles them again,
# and the include paths and definitions are re-exported by hand.

pkg_check_modules(MORVADE_CODECS REQUIRED IMPORTED_TARGET
    zlib libpng libjpeg flac vorbis vorbisenc vorbisfile ogg)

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
        PkgConfig::MORVADE_CODECS)

target_compile_definitions(morvade_juce
    PUBLIC
        JUCE_PLUGINHOST_VST3=1
        JUCE_PLUGINHOST_VST=0
        JUCE_PLUGINHOST_LADSPA=0
        JUCE_PLUGINHOST_LV2=0
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_ALSA=1
        JUCE_JACK=1
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_USE_DARK_SPLASH_SCREEN=1
        JUCE_REPORT_APP_USAGE=0
        JUCE_APPLICATION_NAME_STRING="MORVADE"
        JUCE_APPLICATION_VERSION_STRING="${PROJECT_VERSION}"
        JUCE_STANDALONE_APPLICATION=1
        JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)

target_include_directories(morvade_juce INTERFACE
    $<TARGET_PROPERTY:morvade_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(morvade_juce INTERFACE
    $<TARGET_PROPERTY:morvade_juce,COMPILE_DEFINITIONS>)
target_compile_options(morvade_juce PRIVATE -w)
