# The compiler-link tests run qvrun on folders of sources, and qvrun starts the qvmake beside it.
add_dependencies(test_app qvmake)
