# The Win32 side of the platform folder, added to morvade_core on Windows.
target_sources(morvade_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/../PlatformPaths.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../StreamDeviceTypes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WasapiLoopbackBackend.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Win32DisplayCheck.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Win32DisplayConnectionLoss.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Win32AudioLibraryMessages.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Win32FileReplace.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Win32ForkedChildren.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Win32JackClientMessages.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Win32KeyboardState.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Win32RegularFile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Win32ScreenGrab.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Win32SingleInstance.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Win32TerminationRequest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Win32ThreadNames.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Win32UiFonts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Win32WindowEventWake.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Win32WindowSystem.cpp)

# Window management and DWM for the dock, GDI for the screen grab, COM and
# Core Audio (uuids) for the loopback capture.
target_link_libraries(morvade_core PUBLIC
    dwmapi user32 gdi32 ole32 oleaut32 uuid kernel32)
