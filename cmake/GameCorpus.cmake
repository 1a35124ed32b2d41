# The game corpus: the files the game module is built from that decide its
# functions, their ids and their frames: every file under game/ (sources,
# headers, lists, the function generator and the build's own scripts) and the
# native routine list. The module's record carries the digest of the corpus it
# was built from and the engine expects its own tree's (engine/module), so a
# module of another tree is refused; both digests come from this one list.
file(GLOB_RECURSE PHC_GAME_CORPUS CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/game/*.cpp ${PROJECT_SOURCE_DIR}/game/*.h ${PROJECT_SOURCE_DIR}/game/*.def
    ${PROJECT_SOURCE_DIR}/game/*.inc ${PROJECT_SOURCE_DIR}/game/*.py ${PROJECT_SOURCE_DIR}/game/*.cmake
    ${PROJECT_SOURCE_DIR}/game/CMakeLists.txt)
list(APPEND PHC_GAME_CORPUS ${PROJECT_SOURCE_DIR}/execution/continuation/NativeRoutines.def)
list(SORT PHC_GAME_CORPUS)
