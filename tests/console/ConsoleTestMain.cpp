// The console tests, and a second use of the same program: with --print-place it prints the
// report place of one fixed call, so that a test can compare the places of two separate runs.

#include <cstdio>
#include <cstring>

#include <gtest/gtest.h>

#include "ReportPlaceProbe.h"

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--print-place") == 0) {
        std::printf("%s\n", glimmer::test::probePlaceText().c_str());
        return 0;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
