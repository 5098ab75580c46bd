# Compiles the help document into HTML Help (QX31View_en.chm) with chmcmd, the
# form the tool opens on Windows. Run as a script at build time:
#   cmake -DSOURCE=<help folder> -DWORK=<folder> -DCHMCMD=<chmcmd> -P chm.cmake
# The table of contents lists the document's sections (<h2 id=...>) and the
# subsections that have an id (<h3 id=...>) below them.
set(document QX31View_en.html)
file(READ ${SOURCE}/${document} html)
string(REGEX MATCHALL "<h[23] id=\"[^\"]+\">[^<]*</h[23]>" headings "${html}")

function(entry name local out)
    set(${out} "<LI><OBJECT type=\"text/sitemap\"><param name=\"Name\" value=\"${name}\"><param name=\"Local\" value=\"${local}\"></OBJECT>\n" PARENT_SCOPE)
endfunction()

entry("QX31View" ${document} toc)
string(APPEND toc "<UL>\n")
set(nested OFF)
foreach(heading ${headings})
    string(REGEX REPLACE "<h([23]) id=\"([^\"]+)\">([^<]*)</h[23]>" "\\1;\\2;\\3" parts "${heading}")
    list(GET parts 0 level)
    list(GET parts 1 id)
    list(GET parts 2 title)
    # The document's own list of contents is what this table replaces.
    if(id STREQUAL "contents")
        continue()
    endif()
    if(level STREQUAL "2" AND nested)
        string(APPEND toc "</UL>\n")
        set(nested OFF)
    elseif(level STREQUAL "3" AND NOT nested)
        string(APPEND toc "<UL>\n")
        set(nested ON)
    endif()
    entry("${title}" "${document}#${id}" line)
    string(APPEND toc "${line}")
endforeach()
if(nested)
    string(APPEND toc "</UL>\n")
endif()
string(APPEND toc "</UL>\n")

file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/QX31View_en.hhc "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML//EN\">
<HTML><HEAD></HEAD><BODY>
<OBJECT type=\"text/site properties\"><param name=\"ImageType\" value=\"Folder\"></OBJECT>
<UL>
${toc}</UL>
</BODY></HTML>
")

file(GLOB pictures RELATIVE ${SOURCE} ${SOURCE}/*.png)
list(JOIN pictures "\n" picture_lines)
file(WRITE ${WORK}/QX31View_en.hhp "[OPTIONS]
Compatibility=1.1 or later
Compiled file=QX31View_en.chm
Contents file=QX31View_en.hhc
Default topic=${document}
Display compile progress=No
Language=0x409 English (United States)
Title=QX31View Help

[FILES]
${document}
${picture_lines}
")
foreach(file ${document} ${pictures})
    file(COPY ${SOURCE}/${file} DESTINATION ${WORK})
endforeach()

execute_process(COMMAND ${CHMCMD} --no-html-scan QX31View_en.hhp WORKING_DIRECTORY ${WORK}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0 OR NOT EXISTS ${WORK}/QX31View_en.chm)
    message(FATAL_ERROR "chmcmd failed (${result}):\n${output}")
endif()
