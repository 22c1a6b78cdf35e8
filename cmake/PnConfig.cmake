# One interface target carries the language level, warnings, Qt defines and
# the sanitizer switch; every Panelon target links it.
add_library(pn_config INTERFACE)
target_compile_features(pn_config INTERFACE cxx_std_20)
target_compile_options(pn_config INTERFACE -Wall -Wextra)
target_compile_definitions(pn_config INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_TO_ASCII
  QT_NO_URL_CAST_FROM_STRING
  QT_USE_QSTRINGBUILDER
  PN_VERSION="${PROJECT_VERSION}")

if(PN_SANITIZE)
  target_compile_options(pn_config INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(pn_config INTERFACE -fsanitize=address,undefined)
endif()

set(PN_PCH_HEADERS
  <QString> <QByteArray> <QStringList> <QList> <QHash>
  <QFile> <QDir> <QFileInfo> <QDateTime> <QObject>
  <nlohmann/json.hpp>
  <string> <vector> <memory> <functional> <optional> <mutex> <atomic>)

# pn_add_library(name SOURCES ... LIBS ...)
# Libraries are static; tests and programs link them.
function(pn_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC pn_config ${ARG_LIBS})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  if(PN_PCH)
    target_precompile_headers(${name} PRIVATE ${PN_PCH_HEADERS})
  endif()
endfunction()
