# GMime and the GLib libraries under it as archives, linked into one shared library.
#
# A pipe filter is a new process for every message, and it loads the CDO library whatever the
# message holds: GMime with its twenty shared objects, each mapped and relocated, was most of
# that process's start. Linked from archives, only the members that are used come in, they are
# relocated in one object, and their symbols stay inside it (--exclude-libs in vyr_export_only):
# a process that also loads the shared GLib (the tests check results with GMime) holds two copies
# that never meet, since no GLib object crosses the library's interfaces.
#
# Debian builds these archives position-independent for programs only: their references to
# GLib's data must resolve inside the same object, so they link only all together. GPGME (local
# thread storage) and libidn2 (versioned symbols) do not link into a shared object; they stay
# shared, as do libmount and libselinux, for which no archive is shipped.
#
# The price: a GMime or GLib update of the distribution reaches this library only by a rebuild.

set(VYR_GMIME_ARCHIVES gmime-3.0 gio-2.0 gobject-2.0 glib-2.0 gmodule-2.0 ffi pcre2-8 z)
set(VYR_GMIME_SHARED gpgme idn2 mount selinux)

function(vyr_link_gmime_statically target)
    pkg_check_modules(VYR_GMIME_HEADERS REQUIRED gmime-3.0)
    set(archives)
    foreach(name ${VYR_GMIME_ARCHIVES})
        string(MAKE_C_IDENTIFIER "VYR_ARCHIVE_${name}" variable)
        find_library(${variable} NAMES lib${name}.a REQUIRED)
        list(APPEND archives ${${variable}})
    endforeach()
    set(shared)
    foreach(name ${VYR_GMIME_SHARED})
        string(MAKE_C_IDENTIFIER "VYR_SHARED_${name}" variable)
        find_library(${variable} NAMES ${name} REQUIRED)
        list(APPEND shared ${${variable}})
    endforeach()
    target_include_directories(${target} SYSTEM PRIVATE ${VYR_GMIME_HEADERS_INCLUDE_DIRS})
    target_compile_options(${target} PRIVATE ${VYR_GMIME_HEADERS_CFLAGS_OTHER})
    list(JOIN archives "," group)
    target_link_libraries(${target} PRIVATE "$<LINK_GROUP:RESCAN,${group}>" ${shared} m Threads::Threads)
    target_link_options(${target} PRIVATE -Wl,--as-needed)
endfunction()
