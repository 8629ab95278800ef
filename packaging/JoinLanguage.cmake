# Joins the fragments of one language folder into one language file:
#   cmake -DLANGUAGE=Deutsch -DFOLDER=languages/Deutsch -DOUTPUT=build/Deutsch.xml -P JoinLanguage.cmake
# Fragments are taken in name order; their XML declarations are dropped.
file(GLOB fragments ${FOLDER}/*.xml)
list(SORT fragments)
set(joined "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<language name=\"${LANGUAGE}\">\n")
foreach(fragment ${fragments})
  file(READ ${fragment} text)
  string(REGEX REPLACE "<\\?xml[^>]*\\?>[\r\n]*" "" text "${text}")
  string(APPEND joined "${text}")
  if(NOT text MATCHES "\n$")
    string(APPEND joined "\n")
  endif()
endforeach()
string(APPEND joined "</language>\n")
file(WRITE ${OUTPUT} "${joined}")
