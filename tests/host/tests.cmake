# The Windows host's cases live with it, in host/tests.
include(${PROJECT_SOURCE_DIR}/host/tests/WineTests.cmake)
