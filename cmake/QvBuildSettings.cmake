# The settings a publisher gives one build of a game (README, "Build settings").
#
# The form of a 16-character key that goes into a program as a C text and is used as its 16 bytes:
# exactly 16 printable ASCII characters, none of them \ or " (a \ would become an escape there, and
# a shorter key was padded with NUL bytes), so that the bytes are the characters as written.
string(REPEAT "[]-~ !#-[]" 16 QV_KEY16_PATTERN)
set(QV_KEY16_PATTERN "^${QV_KEY16_PATTERN}$")
set(QV_KEY16_FORM "16 printable ASCII characters, none of them \\ or \"")

# qv_placeholder_setting(NAME DEFAULT DOC [SERVICE] [MATCHES REGEX FORM TEXT])
# A setting whose default only stands in for the publisher's own value (a partner's host, the
# game's store ids): a cache string like any other. MATCHES is the form the value must have, FORM
# says it in words; a value of another form stops the configure, since the build would carry it
# to players. A value still equal to its default is listed by qv_report_placeholder_settings.
# SERVICE marks the address of a service the launcher asks or reports to: one that is not https
# (a loopback address aside) gets a warning, since its answers and records travel unprotected.
function(qv_placeholder_setting name default doc)
  cmake_parse_arguments(PARSE_ARGV 3 S "SERVICE" "MATCHES;FORM" "")
  set(${name} "${default}" CACHE STRING "${doc}")
  set(value "$CACHE{${name}}")
  if(DEFINED S_MATCHES AND NOT value MATCHES "${S_MATCHES}")
    message(FATAL_ERROR "${name} is \"${value}\": it must be ${S_FORM} (${doc})")
  endif()
  if(S_SERVICE)
    qv_warn_unless_https(${name} "${value}")
  endif()
  if(value STREQUAL default)
    set_property(GLOBAL APPEND PROPERTY QV_PLACEHOLDERS_LEFT "${name} = ${value}")
  endif()
endfunction()

# One line per setting still at its placeholder: a warning, since the tests build with them, but
# a build for players sets each.
function(qv_report_placeholder_settings)
  get_property(left GLOBAL PROPERTY QV_PLACEHOLDERS_LEFT)
  if(NOT left)
    return()
  endif()
  list(LENGTH left count)
  # Indented lines stay as they are; CMake would run the others together as one paragraph.
  list(TRANSFORM left PREPEND "  ")
  list(JOIN left "\n" lines)
  message(WARNING "${count} build settings are still at their placeholder; a build for players "
                  "sets every setting your channels use (README, \"Build settings\", column \"read by\"):\n${lines}")
endfunction()

# A warning for a service address that is not https, unless it names this machine's loopback
# (localhost, 127.0.0.0/8, [::1]), as the tests' and the demo's services do. Nothing is refused.
function(qv_warn_unless_https name value)
  string(TOLOWER "${value}" lower)
  if(lower MATCHES "^https://")
    return()
  endif()
  if(lower MATCHES "^http://([^/?#@]*@)?(localhost\\.?|127\\.[0-9]+\\.[0-9]+\\.[0-9]+|\\[::1\\])(:[0-9]*)?([/?#]|$)")
    return()
  endif()
  message(WARNING "${name} = ${value} is not an https address: what the launcher sends there and gets "
                  "back travels unprotected (docs/publishing.md, \"The update service\").")
endfunction()
