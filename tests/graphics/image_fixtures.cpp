// The image readers' PNG and JPEG fixture writers, shared with the graph
// loading tests.
#include "image/reader_test_util.cpp"
