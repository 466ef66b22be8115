# Makes the help pages of one language (cmake -P), so that what every page
# shares is written once:
#   - each page source (SOURCE/*.html) is the page's body, starting with its
#     <h1>; it gets the document head (its title is the <h1> text), the shared
#     style sheet (STYLE) and the navigation line (SOURCE/navigation.txt:
#     "page<TAB>label" a line);
#   - the keyword index (keywords.html) is made from SOURCE/keywords.txt
#     ("keyword<TAB>link" a line): sorted, grouped under initial letters
#     (umlauts under their base letter), with a line of letters on top; its
#     heading is the index's label in the navigation.
# Arguments: SOURCE (the language's help folder), OUTPUT (a folder),
# LANGUAGE (the HTML language code), STYLE (a CSS file).
cmake_minimum_required(VERSION 3.25)

foreach(argument SOURCE OUTPUT LANGUAGE STYLE)
  if(NOT DEFINED ${argument})
    message(FATAL_ERROR "make_help.cmake: ${argument} is not set")
  endif()
endforeach()

file(READ ${STYLE} style)

# Splits a "first<TAB>second" line into the two variables named.
function(split_tab_line line first second)
  if(NOT line MATCHES "^([^\t]+)\t([^\t]+)$")
    message(FATAL_ERROR "make_help.cmake: not two fields separated by a tab: '${line}'")
  endif()
  set(${first} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  set(${second} "${CMAKE_MATCH_2}" PARENT_SCOPE)
endfunction()

# The navigation line, and the index's label for its heading.
file(STRINGS ${SOURCE}/navigation.txt navigation_lines ENCODING UTF-8)
set(links "")
set(index_label "")
foreach(line IN LISTS navigation_lines)
  split_tab_line("${line}" page label)
  list(APPEND links "<a href=\"${page}\">${label}</a>")
  if(page STREQUAL "keywords.html")
    set(index_label "${label}")
  endif()
endforeach()
if(index_label STREQUAL "")
  message(FATAL_ERROR "make_help.cmake: ${SOURCE}/navigation.txt does not name keywords.html")
endif()
list(JOIN links " · " navigation)

function(write_page name title body)
  file(WRITE ${OUTPUT}/${name}
"<!DOCTYPE html>
<html lang=\"${LANGUAGE}\">
<head>
<meta charset=\"utf-8\">
<title>${title}</title>
<style>
${style}</style>
</head>
<body>
<p class=\"nav\">${navigation}</p>

${body}</body>
</html>
")
endfunction()

file(MAKE_DIRECTORY ${OUTPUT})

file(GLOB pages RELATIVE ${SOURCE} ${SOURCE}/*.html)
foreach(page IN LISTS pages)
  file(READ ${SOURCE}/${page} body)
  if(NOT body MATCHES "^<h1>([^<]+)</h1>")
    message(FATAL_ERROR "make_help.cmake: ${SOURCE}/${page} does not begin with its <h1> heading")
  endif()
  write_page(${page} "${CMAKE_MATCH_1}" "${body}")
endforeach()

# The keyword index. A sort key in front of each entry: the keyword in lower
# case with umlauts folded, so that "Öffnen" stands under O.
function(fold text result)
  string(TOLOWER "${text}" folded)
  foreach(pair "Ä;a" "Ö;o" "Ü;u" "ä;a" "ö;o" "ü;u" "ß;ss")
    list(GET pair 0 from)
    list(GET pair 1 to)
    string(REPLACE "${from}" "${to}" folded "${folded}")
  endforeach()
  set(${result} "${folded}" PARENT_SCOPE)
endfunction()

file(STRINGS ${SOURCE}/keywords.txt keyword_lines ENCODING UTF-8)
set(entries "")
foreach(line IN LISTS keyword_lines)
  split_tab_line("${line}" keyword link)
  if(line MATCHES ";")
    message(FATAL_ERROR "make_help.cmake: a keyword line holds a semicolon: '${line}'")
  endif()
  fold("${keyword}" key)
  list(APPEND entries "${key}\t${keyword}\t${link}")
endforeach()
list(SORT entries)

set(letters "")
set(sections "")
set(current "")
foreach(entry IN LISTS entries)
  string(REGEX MATCH "^([^\t]*)\t([^\t]*)\t(.*)$" matched "${entry}")
  set(key "${CMAKE_MATCH_1}")
  set(keyword "${CMAKE_MATCH_2}")
  set(link "${CMAKE_MATCH_3}")
  string(SUBSTRING "${key}" 0 1 letter)
  string(TOUPPER "${letter}" letter)
  if(NOT letter STREQUAL current)
    if(NOT current STREQUAL "")
      string(APPEND sections "</ul>\n")
    endif()
    list(APPEND letters "<a href=\"#${letter}\">${letter}</a>")
    string(APPEND sections "<h2 id=\"${letter}\">${letter}</h2>\n<ul>\n")
    set(current "${letter}")
  endif()
  string(APPEND sections "<li><a href=\"${link}\">${keyword}</a></li>\n")
endforeach()
if(NOT current STREQUAL "")
  string(APPEND sections "</ul>\n")
endif()
list(JOIN letters " · " letter_line)
write_page(keywords.html "${index_label}"
           "<h1>${index_label}</h1>\n<p>${letter_line}</p>\n\n${sections}")
