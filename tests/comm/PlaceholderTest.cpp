#include <gtest/gtest.h>
TEST(Comm, Builds) {
    SUCCEED();
}
