#pragma once
// Names parameterised cases after the `name` field of their case struct.

#include <gtest/gtest.h>

#include <string>

namespace glimmer::test {

struct CaseName {
    template <typename Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const {
        return info.param.name;
    }
};

}  // namespace glimmer::test
