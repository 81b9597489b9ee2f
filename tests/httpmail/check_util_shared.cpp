// The mail-check test helpers of tests/check, shared with the web-mail tests.
#include "check/check_test_util.cpp"
