# Installs the reference MCAP reader and the decompressors its check needs into
# PREFIX with npm, once: a folder that has them is left as it is. Run with
# cmake -P.
set(packages @mcap/core@2.2.2 fzstd@0.1.1 lz4js@0.2.0)
set(stamp ${PREFIX}/installed.txt)
if(EXISTS ${stamp})
    file(READ ${stamp} installed)
    if(installed STREQUAL "${packages}")
        return()
    endif()
endif()
file(MAKE_DIRECTORY ${PREFIX})
execute_process(COMMAND ${NPM} install --no-audit --no-fund --no-save --prefix ${PREFIX} ${packages}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "npm install ${packages} failed (${result}):\n${output}${errors}")
endif()
file(WRITE ${stamp} "${packages}")
