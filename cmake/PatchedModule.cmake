# morvade_copy_patched_module(<framework module dir> <copy dir> <file> <text> [<file> <text>]...)
# Copies a framework module with the given files (paths inside the module)
# holding the given text instead of their own. The replaced files are left out
# of the copy and written only when their text changes, so that configuring
# again compiles nothing again. The texts are read through ARGV<n>, which keeps
# the semicolons of code that a list would split at.
function(morvade_copy_patched_module source destination)
    set(excluded)
    set(index 2)
    while(index LESS ARGC)
        get_filename_component(name "${ARGV${index}}" NAME)
        list(APPEND excluded PATTERN "${name}" EXCLUDE)
        math(EXPR index "${index} + 2")
    endwhile()
    file(COPY "${source}/" DESTINATION "${destination}" ${excluded})

    set(index 2)
    while(index LESS ARGC)
        set(file "${ARGV${index}}")
        math(EXPR text_index "${index} + 1")
        string(MD5 key "${destination}/${file}")
        set(staged "${CMAKE_BINARY_DIR}/patched-juce/staging/${key}")
        file(WRITE "${staged}" "${ARGV${text_index}}")
        configure_file("${staged}" "${destination}/${file}" COPYONLY)
        math(EXPR index "${index} + 2")
    endwhile()
endfunction()
