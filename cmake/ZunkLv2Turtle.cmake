# Run after juce_lv2_helper has written the LV2 bundle's Turtle files (a
# post-build step of ZunkVST_LV2): corrects the statements in JUCE 7.0.5's
# output that lv2_validate rejects. Only the description changes; the plug-in
# binary and what it does are untouched.
#
#   cmake -D ZUNK_LV2_BUNDLE=<the .lv2 folder> -D ZUNK_LV2_URI=<URI> -P ZunkLv2Turtle.cmake
#
# Every correction names the exact text it replaces and stops the build if that
# text is not there exactly once: another JUCE version writes other Turtle, and
# this needs looking at again (lv2_validate in the tests shows what).

foreach(required ZUNK_LV2_BUNDLE ZUNK_LV2_URI)
    if(NOT DEFINED ${required})
        message(FATAL_ERROR "ZunkLv2Turtle.cmake: ${required} is not set")
    endif()
endforeach()

# Reads the bundle's file_name into text_var, stopping unless it holds `text`
# exactly once.
function(zunk_read_expecting file_name text text_var)
    set(path "${ZUNK_LV2_BUNDLE}/${file_name}")
    file(READ "${path}" content)
    string(FIND "${content}" "${text}" first)
    string(FIND "${content}" "${text}" last REVERSE)

    if(first EQUAL -1 OR NOT first EQUAL last)
        message(FATAL_ERROR
            "${path} does not contain this text exactly once:\n${text}\n"
            "JUCE's LV2 Turtle output differs from the one cmake/ZunkLv2Turtle.cmake corrects: "
            "check the bundle with lv2_validate and update the corrections.")
    endif()

    set(${text_var} "${content}" PARENT_SCOPE)
endfunction()

function(zunk_replace_once file_name old new)
    zunk_read_expecting(${file_name} "${old}" content)
    string(REPLACE "${old}" "${new}" content "${content}")
    file(WRITE "${ZUNK_LV2_BUNDLE}/${file_name}" "${content}")
endfunction()

# doap:maintainer and doap:release describe a doap:Project; JUCE gives them to
# the plug-in without saying that it is one.
zunk_replace_once(dsp.ttl
    "\ta lv2:Plugin ;\n\tdoap:name"
    "\ta lv2:Plugin , doap:Project ;\n\tdoap:name")

# Without a vendor website and e-mail JUCE writes empty IRIs, which resolve to
# dsp.ttl itself: hosts would show that file as the author's homepage and
# address. No statement is better than a wrong one.
file(READ "${ZUNK_LV2_BUNDLE}/dsp.ttl" zunk_dsp)
string(REPLACE "\t\tfoaf:homepage <> ;\n" "" zunk_dsp "${zunk_dsp}")
string(REPLACE "\t\tfoaf:mbox <> ;\n" "" zunk_dsp "${zunk_dsp}")
file(WRITE "${ZUNK_LV2_BUNDLE}/dsp.ttl" "${zunk_dsp}")

# ui:noUserResize is a feature, not extension data; opts:interface is
# extension data, not a feature. Each stays where it belongs.
zunk_replace_once(ui.ttl
    "\t\topts:interface ,\n\t\tui:noUserResize ,\n\t\tui:resize ;"
    "\t\topts:interface ,\n\t\tui:resize ;")
zunk_replace_once(ui.ttl
    "\t\topts:interface ,\n\t\topts:options ;"
    "\t\topts:options ;")

# The preset's state selects the program through a property JUCE uses without
# defining it; it is defined here, next to the preset that uses it.
zunk_read_expecting(manifest.ttl "\tstate:state [ <${ZUNK_LV2_URI}:Program> " zunk_manifest)
file(APPEND "${ZUNK_LV2_BUNDLE}/manifest.ttl"
    "<${ZUNK_LV2_URI}:Program>\n"
    "\ta <http://www.w3.org/1999/02/22-rdf-syntax-ns#Property> ;\n"
    "\trdfs:label \"Program\" ;\n"
    "\trdfs:comment \"The index of the plug-in's program a preset selects.\" ;\n"
    "\trdfs:range xsd:int .\n")
