# Libraries from Debian packages (installed by tools/setup.sh).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)

# Standalone Asio ships no CMake config.
add_library(kx4800_asio INTERFACE)
target_compile_definitions(kx4800_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_link_libraries(kx4800_asio INTERFACE Threads::Threads)

if(KX4800_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
