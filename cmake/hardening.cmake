# Hardening of everything linked into the shipped executable: fortified libc
# calls (they need optimisation, so not in Debug builds), the stack protector
# and stack-clash probes, control-flow protection (CET), a position-independent
# executable, and full RELRO with immediate binding. scripts/check-hardening.sh
# reads the result back from the ELF file and the compile commands.
include(CheckPIESupported)
check_pie_supported()

function(vesk_harden target)
    target_compile_options(${target} PRIVATE
        -fstack-protector-strong -fstack-clash-protection -fcf-protection
        "$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE>" "$<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>")
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    get_target_property(_type ${target} TYPE)
    if(_type STREQUAL "EXECUTABLE")
        target_link_options(${target} PRIVATE -Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack)
    endif()
endfunction()

# The libraries the executable is made of, and the executable itself.
foreach(_target veskbase veskcore vesk-browser)
    if(TARGET ${_target})
        vesk_harden(${_target})
    endif()
endforeach()
