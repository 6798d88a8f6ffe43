#define KT_TEST_UI 1
#include "TestMain.cpp"
