# Writes the header with kTorManifest and kTorBundleInfo from a Tor folder.
#   cmake -DBUNDLE=<folder> -DOUT=<header> -P tormanifest.cmake
# Every file outside docs/ and debug/ is listed with its SHA-256; a missing
# folder gives an empty manifest. The header is rewritten only when it changes.
if(NOT OUT)
    message(FATAL_ERROR "tormanifest.cmake: OUT is not set")
endif()

set(_entries "")
set(_info "")
if(BUNDLE AND IS_DIRECTORY "${BUNDLE}")
    file(GLOB_RECURSE _files LIST_DIRECTORIES false RELATIVE "${BUNDLE}" "${BUNDLE}/*")
    list(SORT _files)
    foreach(rel IN LISTS _files)
        if(rel MATCHES "^(docs|debug)/")
            continue()
        endif()
        if(NOT rel MATCHES "^[A-Za-z0-9._+/-]+$")
            message(FATAL_ERROR "tormanifest.cmake: unsupported file name in the Tor folder: ${rel}")
        endif()
        file(SHA256 "${BUNDLE}/${rel}" _digest)
        string(APPEND _entries "    {\"${rel}\", \"${_digest}\"},\n")
    endforeach()
    if(EXISTS "${BUNDLE}/docs/bundle-info.txt")
        file(READ "${BUNDLE}/docs/bundle-info.txt" _info)
        string(STRIP "${_info}" _info)
        string(REPLACE "\\" "\\\\" _info "${_info}")
        string(REPLACE "\"" "\\\"" _info "${_info}")
        string(REPLACE "\n" "\\n" _info "${_info}")
    endif()
endif()

set(_text "// Generated from the packaged Tor folder by cmake/tormanifest.cmake. Do not edit.
#pragma once

#include \"tor/torintegrity.h\"

static const TorManifestEntry kTorManifest[] = {
${_entries}    {nullptr, nullptr},
};

static const char kTorBundleInfo[] = \"${_info}\";
")

file(WRITE "${OUT}.tmp" "${_text}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
