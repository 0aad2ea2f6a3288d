// Entry of every test program: unbuffered output, so a hanging test shows how far it got.
#include <gtest/gtest.h>
#include <cstdio>

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
