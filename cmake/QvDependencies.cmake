# The libraries both builds use. The Windows build finds them in the dependency cache that
# scripts/build-deps.sh fills; the native build uses Debian's -dev packages.
find_package(OpenSSL 3 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(CURL REQUIRED)
find_package(jsoncpp CONFIG REQUIRED)
find_package(pugixml CONFIG REQUIRED)
find_package(nlohmann_json 3 CONFIG REQUIRED)
find_package(GTest CONFIG REQUIRED)
find_package(Threads REQUIRED)

if(NOT TARGET CURL::libcurl)
  add_library(CURL::libcurl INTERFACE IMPORTED)
  target_link_libraries(CURL::libcurl INTERFACE ${CURL_LIBRARIES})
  target_include_directories(CURL::libcurl INTERFACE ${CURL_INCLUDE_DIRS})
endif()

find_path(TINYXML_INCLUDE_DIR tinyxml.h REQUIRED)
find_library(TINYXML_LIBRARY tinyxml REQUIRED)
add_library(qv::tinyxml INTERFACE IMPORTED)
target_include_directories(qv::tinyxml INTERFACE ${TINYXML_INCLUDE_DIR})
target_link_libraries(qv::tinyxml INTERFACE ${TINYXML_LIBRARY})
target_compile_definitions(qv::tinyxml INTERFACE TIXML_USE_STL)

find_path(MINIZIP_INCLUDE_DIR minizip/zip.h REQUIRED)
find_library(MINIZIP_LIBRARY minizip REQUIRED)
# A library of its own (not a bare path), so the link line always puts zlib after it, also where
# the channel libraries' cycle reorders the rest.
add_library(qv::minizip UNKNOWN IMPORTED)
set_target_properties(qv::minizip PROPERTIES IMPORTED_LOCATION ${MINIZIP_LIBRARY})
target_include_directories(qv::minizip INTERFACE ${MINIZIP_INCLUDE_DIR})
target_link_libraries(qv::minizip INTERFACE ZLIB::ZLIB)

if(TARGET JsonCpp::JsonCpp)
  set(QV_JSONCPP JsonCpp::JsonCpp)
elseif(TARGET jsoncpp_static)
  set(QV_JSONCPP jsoncpp_static)
else()
  set(QV_JSONCPP jsoncpp_lib)
endif()
add_library(qv::jsoncpp INTERFACE IMPORTED)
target_link_libraries(qv::jsoncpp INTERFACE ${QV_JSONCPP})
