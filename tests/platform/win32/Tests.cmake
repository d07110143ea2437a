# The platform layer's Windows side, on real Win32 calls (run under Wine in CI).

# A plain Win32 program standing in for the SYNCROOM client; it must be named
# "SYNCROOM.exe", as the dock looks for the program by its image name.
add_executable(syncroom_standin_win32 ${CMAKE_CURRENT_LIST_DIR}/SyncroomStandin.cpp)
set_target_properties(syncroom_standin_win32 PROPERTIES OUTPUT_NAME SYNCROOM)
target_link_libraries(syncroom_standin_win32 PRIVATE user32 gdi32)

# The window system and the dock beside the stand-in's windows, each case alone
# on the desktop: the dock looks for the stand-in among every program's windows,
# and would find those of a case running beside it.
morvade_add_test(test_dock_win32 WINDOW_MANAGER TIMEOUT 180 SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DockWin32Test.cpp)
add_dependencies(test_dock_win32 syncroom_standin_win32)
target_compile_definitions(test_dock_win32 PRIVATE
    SYNCROOM_STANDIN="$<TARGET_FILE:syncroom_standin_win32>")

# Shell folders, kept files, device types, key state, screen grab and fonts.
morvade_add_test(test_platform_win32 SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/PlatformWin32Test.cpp)
