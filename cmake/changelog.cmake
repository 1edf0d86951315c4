# Reads CHANGELOG.md at configure time and makes from it what the package and the software
# centres read: the Debian changelog and AppStream's <releases>. CHANGELOG.md is a list of
#
#   ## Unreleased            the changes since the last version (at most one, on top)
#   ## VERSION - YYYY-MM-DD  a version, newest first
#   - a change, wrapped onto lines that begin with two spaces
#
# Sets
#   CRS_CHANGELOG_DEBIAN    the Debian changelog's text (the Unreleased changes, when there are
#                           any, as PROJECT_VERSION in the distribution UNRELEASED)
#   CRS_CHANGELOG_RELEASES  the <release> elements of the AppStream metadata
#   CRS_CHANGELOG_DATE      the date of the newest entry, YYYY-MM-DD (today for Unreleased)
# and stops the configure when the changelog and PROJECT_VERSION disagree: the newest version
# must be PROJECT_VERSION, or older than it when Unreleased changes stand above it.

# crs_rfc2822_date(OUT DATE): "Tue, 22 Dec 2026 12:00:00 +0000" for DATE YYYY-MM-DD, the
# weekday by Zeller's congruence.
function(crs_rfc2822_date out date)
  string(REGEX MATCH "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$" ok "${date}")
  if(NOT ok)
    message(FATAL_ERROR "CHANGELOG.md: '${date}' is not a date YYYY-MM-DD")
  endif()
  math(EXPR y "${CMAKE_MATCH_1}")
  math(EXPR m "1${CMAKE_MATCH_2} - 100")
  math(EXPR d "1${CMAKE_MATCH_3} - 100")
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  math(EXPR index "${m} - 1")
  list(GET months ${index} month)
  if(m LESS 3)
    math(EXPR m "${m} + 12")
    math(EXPR y "${y} - 1")
  endif()
  math(EXPR h "(${d} + 13 * (${m} + 1) / 5 + ${y} % 100 + ${y} % 100 / 4 + ${y} / 400 + 5 * (${y} / 100)) % 7")
  set(weekdays Sat Sun Mon Tue Wed Thu Fri)
  list(GET weekdays ${h} weekday)
  set(${out} "${weekday}, ${CMAKE_MATCH_3} ${month} ${CMAKE_MATCH_1} 12:00:00 +0000" PARENT_SCOPE)
endfunction()

# crs_xml_text(OUT TEXT): TEXT with XML's special characters escaped and Markdown's code marks
# dropped.
function(crs_xml_text out text)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  string(REPLACE "`" "" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(crs_read_changelog file maintainer)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
  # One list item a line; a semicolon in the text would split an item, so it travels as a mark.
  file(READ "${file}" content)
  string(REPLACE ";" "<semicolon>" content "${content}")
  string(REGEX REPLACE "\n$" "" content "${content}")
  string(REPLACE "\n" ";" lines "${content}")
  # Each entry: its version, date, distribution and its changes, as Debian and AppStream write
  # them; the entry is finished when the next heading or the end comes.
  set(debian "")
  set(releases "")
  set(newest_date "")
  set(version "")
  set(released "")
  set(unreleased FALSE)
  set(line_number 0)
  list(APPEND lines "## (end)")
  foreach(line IN LISTS lines)
    string(REPLACE "<semicolon>" ";" line "${line}")
    math(EXPR line_number "${line_number} + 1")
    if(line MATCHES "^## ")
      if(version)
        if(NOT items)
          message(FATAL_ERROR "CHANGELOG.md: the entry ${heading} lists no change")
        endif()
        string(APPEND debian "catmull-rom-spline (${version}) ${distribution}; urgency=medium\n\n"
          "${items}\n -- ${maintainer}  ${rfc_date}\n\n")
        string(APPEND releases "    <release version=\"${version}\" date=\"${date}\""
          "${release_type}>\n      <description>\n        <ul>\n${xml_items}"
          "          </li>\n        </ul>\n      </description>\n    </release>\n")
      endif()
      set(heading "${line}")
      set(items "")
      set(xml_items "")
      if(line STREQUAL "## Unreleased")
        if(version)
          message(FATAL_ERROR "CHANGELOG.md:${line_number}: Unreleased must be the first entry")
        endif()
        set(unreleased TRUE)
        set(version "${PROJECT_VERSION}")
        set(distribution UNRELEASED)
        set(release_type " type=\"development\"")
        string(TIMESTAMP date "%Y-%m-%d" UTC)
        string(TIMESTAMP rfc_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
      elseif(line MATCHES "^## ([0-9][0-9.]*) - ([0-9-]+)$")
        set(version "${CMAKE_MATCH_1}")
        set(date "${CMAKE_MATCH_2}")
        crs_rfc2822_date(rfc_date "${date}")
        set(distribution unstable)
        set(release_type "")
        if(NOT released)
          set(released "${version}")
        endif()
      elseif(NOT line STREQUAL "## (end)")
        message(FATAL_ERROR "CHANGELOG.md:${line_number}: '${line}' is neither '## Unreleased' "
          "nor '## VERSION - YYYY-MM-DD'")
      endif()
      if(NOT newest_date)
        set(newest_date "${date}")
      endif()
    elseif(version AND line MATCHES "^- (.*)$")
      crs_xml_text(text "${CMAKE_MATCH_1}")
      if(xml_items)
        string(APPEND xml_items "          </li>\n")
      endif()
      string(APPEND xml_items "          <li>${text}\n")
      string(REPLACE "`" "" text "${CMAKE_MATCH_1}")
      string(APPEND items "  * ${text}\n")
    elseif(version AND line MATCHES "^  ([^ ].*)$")
      if(NOT items)
        message(FATAL_ERROR "CHANGELOG.md:${line_number}: a continued line before any change")
      endif()
      crs_xml_text(text "${CMAKE_MATCH_1}")
      string(APPEND xml_items "          ${text}\n")
      string(REPLACE "`" "" text "${CMAKE_MATCH_1}")
      string(APPEND items "    ${text}\n")
    elseif(version AND NOT line STREQUAL "")
      message(FATAL_ERROR "CHANGELOG.md:${line_number}: '${line}' is not a change ('- ' or a "
        "line of one that begins with two spaces)")
    endif()
  endforeach()

  if(unreleased AND released AND NOT PROJECT_VERSION VERSION_GREATER released)
    message(FATAL_ERROR "CHANGELOG.md has Unreleased changes after ${released}: the project's "
      "VERSION (${PROJECT_VERSION}) must be newer than that")
  elseif(NOT unreleased AND NOT released STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "CHANGELOG.md's newest version is '${released}', the project's VERSION "
      "${PROJECT_VERSION}: add the entry, or name its changes Unreleased")
  endif()
  string(STRIP "${debian}" debian)
  set(CRS_CHANGELOG_DEBIAN "${debian}\n" PARENT_SCOPE)
  set(CRS_CHANGELOG_RELEASES "${releases}" PARENT_SCOPE)
  set(CRS_CHANGELOG_DATE "${newest_date}" PARENT_SCOPE)
endfunction()
